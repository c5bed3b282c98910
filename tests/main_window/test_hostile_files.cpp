// Files that another tool, another person or bad luck shaped: a compacted
// file, a dump reloaded, a crafted title copy, titles that are not UTF-8 or
// that reorder what follows, a text of one line a megabyte long, a file
// removed while the window is open, another program's trigger. The window
// lists exactly what the table holds, every write goes through or is refused
// changing nothing, and a failure says what happened.
#include "main_window/text_pane.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "window_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>

#include <filesystem>

using namespace zembrel;

namespace {

const std::string kTable = store::kTableName;

void exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const QString text = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(text));
}

QStringList query(const std::string& path, const std::string& sql) {
    QProcess shell;
    shell.start("sqlite3", {QString::fromStdString(path), QString::fromStdString(sql)});
    shell.waitForFinished();
    return QString::fromUtf8(shell.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestHostileFiles : public QObject, protected testing::WindowFixture {
    Q_OBJECT

    // A file made by the program with five records after the seed.
    void makeFile() {
        store::CreateRecordFile(path_);
        for (const char* title : {"一", "二", "三", "四", "五"})
            store::AddRecord(path_, kTable, title, std::string("内容") + title);
    }

    // What the list shows, row by row, against the table in rowid order.
    void listMatchesTable() {
        const QStringList table =
            query(path_, R"(SELECT "程序名称" FROM "Zembrel" ORDER BY rowid)");
        QCOMPARE(list()->model()->rowCount(), table.size());
        for (int row = 0; row < table.size(); ++row)
            QCOMPARE(list()->model()->index(row, 0).data().toString(), table[row]);
        QVERIFY(w_->windowTitle().contains(QStringLiteral("共有%1条记录").arg(table.size())));
    }

    void addRecord(const QString& title) {
        click("command2_1");
        text2()->setText(title);
        text3()->setPlainText("正文");
        click("command2_3");
    }

private slots:
    void init() { setUpWindowFixture(); }
    void cleanup() { tearDownWindowFixture(); }

    void listsTheTableAndWrites_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("compacted") << R"(DELETE FROM "Zembrel" WHERE rowid = 2; VACUUM;)";
        QTest::newRow("compacted after the last record went")
            << R"(DELETE FROM "Zembrel" WHERE rowid IN (3, 6); VACUUM;)";
        QTest::newRow("crafted count and copy")
            << R"(UPDATE "ZembrelTitleCount" SET n = 1000000; DELETE FROM "ZembrelTitles" WHERE id = 2;)";
        QTest::newRow("a huge count")
            << R"(UPDATE "ZembrelTitleCount" SET n = 9223372036854775807;)";
        QTest::newRow("a negative count") << R"(UPDATE "ZembrelTitleCount" SET n = -5;)";
        QTest::newRow("copy ids moved")
            << R"(UPDATE "ZembrelTitles" SET id = id + 1000 WHERE id > 3;)";
        QTest::newRow("two count rows") << R"(INSERT INTO "ZembrelTitleCount" VALUES (6);)";
        QTest::newRow("dump and reload") << "dump";
    }

    void listsTheTableAndWrites() {
        QFETCH(QString, change);
        makeFile();
        if (change == "dump") {
            QProcess shell;
            shell.start("sh", {"-c", QString("sqlite3 '%1' .dump > '%1.sql' && rm '%1' && "
                                             "sqlite3 '%1' < '%1.sql'")
                                         .arg(QString::fromStdString(path_))});
            QVERIFY(shell.waitForFinished());
            QCOMPARE(shell.exitCode(), 0);
            exec(path_, R"(DELETE FROM "Zembrel" WHERE rowid = 2)");
        } else {
            exec(path_, change.toStdString());
        }
        QVERIFY(openWindow());
        listMatchesTable();
        // Stepping through every row shows each record's own text.
        const std::vector<store::TitleEntry> titles = store::LoadTitles(path_, kTable);
        for (int row = 1; row < list()->model()->rowCount(); ++row) {
            select(row);
            const auto id = titles[static_cast<std::size_t>(row)].rowid;
            QCOMPARE(text1()->toPlainText(),
                     QString::fromStdString(*store::ViewMemo(path_, kTable, id)));
        }
        // A save never fails on the copy, and the copy agrees afterwards.
        addRecord("新记录");
        QVERIFY2(fakes_->messages.shown.isEmpty(),
                 fakes_->messages.shown.isEmpty()
                     ? ""
                     : qPrintable(fakes_->messages.shown.front().text));
        listMatchesTable();
        QCOMPARE(
            query(path_, R"(SELECT id || '|' || "程序名称" FROM "ZembrelTitles" ORDER BY id)"),
            query(path_, R"(SELECT rowid || '|' || "程序名称" FROM "Zembrel" ORDER BY rowid)"));
        QCOMPARE(query(path_, R"(SELECT n FROM "ZembrelTitleCount")"),
                 query(path_, R"(SELECT count(*) FROM "Zembrel")"));
        QCOMPARE(query(path_, "PRAGMA integrity_check"), QStringList{"ok"});
    }

    void titlesThatAreNotUtf8CanBeDeletedAndEdited_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("text with a stray byte") << "CAST(X'E4B8FF41' AS TEXT)";
        QTest::newRow("a blob") << "X'80FE41'";
    }

    void titlesThatAreNotUtf8CanBeDeletedAndEdited() {
        QFETCH(QString, value);
        makeFile();
        exec(path_, ("INSERT INTO \"Zembrel\" VALUES (" + value +
                     ", 'x'); INSERT INTO "
                     "\"Zembrel\" VALUES (" +
                     value + ", 'y')")
                        .toStdString());
        QVERIFY(openWindow());
        QVERIFY(list()->model()->index(6, 0).data().toString().contains(QChar(0xFFFD)));
        // Delete the first of them.
        select(6);
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        click("command2_2");
        QCOMPARE(fakes_->messages.shown.size(), 1); // the confirmation only
        QCOMPARE(query(path_, R"(SELECT count(*) FROM "Zembrel")"), QStringList{"7"});
        // Edit the other: it opens, and its text is saved.
        select(6);
        trigger("MNUXG");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QVERIFY(text2()->isVisible());
        text3()->setPlainText("改过");
        click("command2_3");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(query(path_, R"(SELECT "附注" FROM "Zembrel" ORDER BY rowid DESC LIMIT 1)"),
                 QStringList{"改过"});
    }

    void directionalControlsAreShownAsCodes() {
        makeFile();
        store::AddRecord(path_, kTable, "报告\u202Etxt.exe", "x");
        QVERIFY(openWindow());
        QCOMPARE(list()->model()->index(6, 0).data().toString(),
                 QStringLiteral("报告<U+202E>txt.exe"));
        // The stored title is untouched.
        QCOMPARE(store::LoadTitles(path_, kTable).back().title, "报告\u202Etxt.exe");
    }

    // A megabyte on one line shows its beginning as it is selected, the window
    // goes on answering while the rest is taken in, and the pane then reads
    // the whole line; stepping on while it is taken in shows the next record.
    void aLineOfAMegabyteShowsAtOnce() {
        std::string line;
        for (int i = 0; line.size() < 1000000; ++i)
            line += "第" + std::to_string(i) + "段 long line ";
        makeFile();
        store::AddRecord(path_, kTable, "长行", line);
        QVERIFY(openWindow());
        auto* pane = qobject_cast<main_window::TextPane*>(text1());
        QVERIFY(pane);
        select(6);
        QVERIFY(pane->filling());
        QVERIFY(pane->toPlainText().startsWith(QString::fromStdString(line.substr(0, 1000))));
        select(5);
        QCOMPARE(pane->shownText(), QStringLiteral("内容五"));
        select(6);
        QTRY_VERIFY(!pane->filling());
        QCOMPARE(pane->shownText(), QString::fromStdString(line));
        QVERIFY(pane->blockCount() > 100);
    }

    // Another program's trigger would delete every other record with the
    // save: the save names it, stores nothing and keeps the boxes.
    void anotherProgramsTriggerIsNamedAndTheTextKept() {
        makeFile();
        exec(
            path_,
            R"(CREATE TRIGGER t AFTER INSERT ON Zembrel BEGIN DELETE FROM Zembrel WHERE rowid <> new.rowid; END)");
        const QStringList before = query(path_, R"(SELECT rowid, "程序名称" FROM "Zembrel")");
        QVERIFY(openWindow());
        addRecord("标题");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        const QString message = fakes_->messages.shown[0].text;
        QVERIFY2(message.startsWith(
                     QStringLiteral("记录文件里有不是 Zembrel 建立的触发器“t”（在“Zembrel”上）")) &&
                     message.endsWith(QStringLiteral("记录没有保存，您输入的内容仍在编辑框中。")),
                 qPrintable(message));
        QVERIFY(text2()->isVisible());
        QCOMPARE(text2()->text(), QStringLiteral("标题"));
        QCOMPARE(text3()->toPlainText(), QStringLiteral("正文"));
        QCOMPARE(query(path_, R"(SELECT rowid, "程序名称" FROM "Zembrel")"), before);
    }

    void aRemovedFileIsNamedAndTheTextKept() {
        makeFile();
        QVERIFY(openWindow());
        QVERIFY(std::filesystem::remove(path_));
        addRecord("标题");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        const QString message = fakes_->messages.shown[0].text;
        QVERIFY2(
            message.contains("the record file no longer exists: " + QString::fromStdString(path_)),
            qPrintable(message));
        QVERIFY(text2()->isVisible());
        QCOMPARE(text2()->text(), QStringLiteral("标题"));
        QCOMPARE(text3()->toPlainText(), QStringLiteral("正文"));
        QVERIFY(!std::filesystem::exists(path_));
    }
};

QTEST_MAIN(TestHostileFiles)
#include "test_hostile_files.moc"
