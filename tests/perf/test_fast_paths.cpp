// The window's fast paths (the list updated in place after its own writes, the
// narrow title copy, the list filled by a reading thread) against what the
// plain paths give: after every action on a file that another connection
// changes behind the window's back, the list holds the table's titles in rowid
// order and the selection, caption and text are the plain ones. Files made by
// other tools never get new structures.
#include "fake_services.h"
#include "main_window/browsing.h"
#include "main_window/caption.h"
#include "main_window/main_window.h"
#include "main_window/title_list.h"
#include "store/library_session.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/title_index.h"
#include "window_fixture.h"

#include <SQLiteCpp/Database.h>

#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sqlite3.h>

#include <memory>

using namespace zembrel;
using main_window::MainWindow;
using main_window::TitleListModel;

namespace {

const QString kSeed = QStringLiteral("关于本软件");
const std::string kTable = store::kTableName;

enum class Kind { Zembrel, Foreign, ForeignWal, ZembrelTriggerDropped };

// A second connection: what another program does to the file.
class Other {
public:
    explicit Other(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~Other() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            qWarning() << "sql failed:" << error << sql.c_str();
            sqlite3_free(error);
        }
    }
    void insert(const QString& title) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, R"(INSERT INTO "Zembrel" VALUES (?, ?))", -1, &stmt, nullptr);
        const std::string t = title.toStdString();
        const std::string text = t + "的内容";
        sqlite3_bind_text(stmt, 1, t.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
    // Deletes the record at this ordinal (1-based).
    void deleteOrdinal(int ordinal) {
        exec(
            R"(DELETE FROM "Zembrel" WHERE rowid = (SELECT rowid FROM "Zembrel" ORDER BY rowid LIMIT 1 OFFSET )" +
            std::to_string(ordinal - 1) + ")");
    }
    QStringList query(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
        QStringList rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList columns;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                columns << (text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
            }
            rows << columns.join('|');
        }
        sqlite3_finalize(stmt);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

} // namespace

class TestFastPaths : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::string path_;
    std::unique_ptr<testing::FakeServices> fakes_;
    std::unique_ptr<MainWindow> w_;
    main_window::TitleLoading savedLoading_;

    void makeFile(Kind kind, int records) {
        if (kind == Kind::Zembrel || kind == Kind::ZembrelTriggerDropped) {
            store::CreateRecordFile(path_);
        } else {
            Other other(path_);
            other.exec(R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT))");
            if (kind == Kind::ForeignWal)
                other.exec("PRAGMA journal_mode = WAL");
            other.insert(kSeed);
        }
        Other other(path_);
        other.exec("BEGIN");
        for (int i = 1; i < records; ++i)
            other.insert(QStringLiteral("标题%1").arg(i));
        other.exec("COMMIT");
        if (kind == Kind::ZembrelTriggerDropped)
            other.exec(R"(DROP TRIGGER "ZembrelTitlesInsert")");
    }
    void open() {
        w_ = std::make_unique<MainWindow>(path_);
        w_->load();
        w_->show();
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    }
    // Lets the window's library work end, every title listed.
    bool settle() const { return testing::WindowFixture::settleWindow(w_.get()); }
    QListView* list() const { return w_->findChild<QListView*>("List1"); }
    TitleListModel& model() const { return *qobject_cast<TitleListModel*>(list()->model()); }
    QString text1() const { return w_->findChild<QPlainTextEdit*>("Text1")->toPlainText(); }
    int listIndex() const {
        const QModelIndexList rows = list()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    // Clicks and steps while the list may still be loading; click() and
    // clickRow() then wait for the window's work.
    void clickNoWait(const char* name) { w_->findChild<QToolButton*>(name)->click(); }
    void click(const char* name) {
        clickNoWait(name);
        QVERIFY(settle());
    }
    void clickRowNoWait(int row) {
        const QModelIndex index = list()->model()->index(row, 0);
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(index).center());
    }
    void clickRow(int row) {
        clickRowNoWait(row);
        QVERIFY(settle());
    }
    void save(const QString& title) {
        clickNoWait("command2_1");
        w_->findChild<QLineEdit*>("Text2")->setText(title);
        w_->findChild<QPlainTextEdit*>("Text3")->setPlainText(title + "的内容");
        click("command2_3");
    }

    QStringList tableTitles() {
        Other other(path_);
        return other.query(R"(SELECT "程序名称" FROM "Zembrel" ORDER BY rowid)");
    }
    QString tableText(int ordinal) {
        Other other(path_);
        const QStringList texts = other.query(R"(SELECT "附注" FROM "Zembrel" ORDER BY rowid)");
        return texts.value(ordinal - 1).replace(QStringLiteral("\r\n"), "\n");
    }
    QStringList listed() const {
        model().finishLoading();
        QStringList titles;
        for (int row = 0; row < model().rowCount(); ++row)
            titles << model().index(row).data().toString();
        return titles;
    }
    QStringList schema() {
        Other other(path_);
        return other.query("SELECT type, name, sql FROM sqlite_master ORDER BY name") +
               other.query("PRAGMA application_id") + other.query("PRAGMA user_version") +
               other.query("PRAGMA journal_mode");
    }

    // The list equals the table, the count is the table's, and the selection
    // is `position` with its record's text and the browsing caption.
    void expectState(int position) {
        QVERIFY(settle());
        const QStringList titles = tableTitles();
        QCOMPARE(listed(), titles);
        QCOMPARE(w_->recordCount(), titles.size());
        QCOMPARE(listIndex(), position);
        QCOMPARE(w_->windowTitle(), main_window::BrowsingCaption(titles.size(), position));
        QCOMPARE(text1(), tableText(position + 1));
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = dir_->filePath(QStringLiteral("DuVidazo.mdb")).toStdString();
        fakes_ = std::make_unique<testing::FakeServices>();
        savedLoading_ = main_window::titleLoading();
    }
    void cleanup() {
        w_.reset();
        fakes_.reset();
        dir_.reset();
        main_window::titleLoading() = savedLoading_;
    }

    void actionsOnAChangingFile_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("progressive");
        const auto row = [](const char* name, Kind kind, bool progressive) {
            QTest::newRow(name) << static_cast<int>(kind) << progressive;
        };
        row("zembrel file, read at once", Kind::Zembrel, false);
        row("zembrel file, read by the thread", Kind::Zembrel, true);
        row("foreign file, read at once", Kind::Foreign, false);
        row("foreign file, read by the thread", Kind::Foreign, true);
        row("foreign file with WAL", Kind::ForeignWal, true);
        row("zembrel file, copy trigger dropped", Kind::ZembrelTriggerDropped, true);
    }
    void actionsOnAChangingFile() {
        QFETCH(int, kind);
        QFETCH(bool, progressive);
        if (progressive)
            main_window::titleLoading() = {4, 2, 3};
        makeFile(static_cast<Kind>(kind), 20);
        Other other(path_);
        // Before the start: the seed moves to the middle, records come and go.
        other.deleteOrdinal(1);
        other.insert(QStringLiteral("标题A"));
        other.insert(kSeed);
        other.insert(QStringLiteral("标题B"));
        other.deleteOrdinal(3);
        open();
        // The seed is the 20th of 21 (one deleted at the front, one in the middle).
        expectState(static_cast<int>(tableTitles().indexOf(kSeed)));
        QCOMPARE(tableTitles().indexOf(kSeed), 19);

        // Browsing while the file changes shows the listed records; a record
        // gone from the file leaves the text as it was.
        clickRow(5);
        QCOMPARE(listIndex(), 5);
        other.insert(QStringLiteral("背后的记录"));
        const int listedCount = w_->recordCount();
        clickRow(7);
        QCOMPARE(w_->windowTitle(), main_window::BrowsingCaption(listedCount, 7));
        QCOMPARE(text1(), tableText(8));
        const QString shown = text1();
        other.deleteOrdinal(4);
        clickRow(3);
        QCOMPARE(listIndex(), 3);
        QCOMPARE(w_->windowTitle(), main_window::BrowsingCaption(listedCount, 3));
        QCOMPARE(text1(), shown);

        // A save on an unchanged file, then one after a change behind the back.
        save(QStringLiteral("新记录1"));
        expectState(0);
        other.insert(QStringLiteral("别人的记录"));
        save(QStringLiteral("新记录2"));
        expectState(0);
        other.deleteOrdinal(2);
        save(QStringLiteral("新记录3"));
        expectState(0);

        // Deletes: on an unchanged file, after a change behind the back, and
        // of the last title.
        clickRow(4);
        click("command2_2");
        expectState(4);
        other.insert(QStringLiteral("又一条"));
        clickRow(6);
        click("command2_2");
        expectState(6);
        other.deleteOrdinal(1);
        clickRow(3);
        click("command2_2");
        expectState(3);
        const int last = model().count() - 1;
        clickRow(last);
        click("command2_2");
        expectState(last - 1);
        // And once more on a file nobody else touched.
        clickRow(2);
        click("command2_2");
        expectState(2);
    }

    void startUpWithoutSeed_data() { actionsOnAChangingFile_data(); }
    void startUpWithoutSeed() {
        QFETCH(int, kind);
        QFETCH(bool, progressive);
        if (progressive)
            main_window::titleLoading() = {4, 2, 3};
        makeFile(static_cast<Kind>(kind), 12);
        Other(path_).deleteOrdinal(1);
        open();
        // The seed is added again and listed last.
        expectState(11);
        QCOMPARE(tableTitles().last(), kSeed);
    }

    void stepsAcrossRowsStillLoading() {
        main_window::titleLoading() = {4, 2, 3};
        makeFile(Kind::Zembrel, 40);
        open();
        // Steps and the last row wait for rows that are not there yet.
        clickNoWait("command2_0");
        QCOMPARE(listIndex(), 0);
        for (int i = 0; i < 38; ++i)
            clickNoWait("Command1_0");
        QCOMPARE(listIndex(), 38);
        QVERIFY(settle());
        QCOMPARE(text1(), tableText(39));
        QCOMPARE(listed(), tableTitles());
    }

    void writesWhileStillLoading() {
        main_window::titleLoading() = {4, 2, 3};
        makeFile(Kind::Zembrel, 40);
        open();
        // Neither waits for the list first: the write itself does.
        save(QStringLiteral("新记录"));
        expectState(0);
        Other(path_).insert(QStringLiteral("别人的记录"));
        w_.reset();
        open();
        clickRowNoWait(1);
        click("command2_2");
        expectState(1);
    }

    void foreignFileKeepsItsSchema_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("rollback journal") << static_cast<int>(Kind::Foreign);
        QTest::newRow("WAL") << static_cast<int>(Kind::ForeignWal);
    }
    void foreignFileKeepsItsSchema() {
        QFETCH(int, kind);
        makeFile(static_cast<Kind>(kind), 5);
        const QStringList before = schema();
        open();
        QCOMPARE(schema(), before);
        save(QStringLiteral("新记录"));
        QCOMPARE(schema(), before);
        clickRow(2);
        click("command2_2");
        QCOMPARE(schema(), before);
        w_.reset();
        QCOMPARE(schema(), before);
    }

    // The copy and its count follow every kind of write by another tool.
    void titleCopyFollowsOtherTools() {
        makeFile(Kind::Zembrel, 6);
        Other other(path_);
        other.insert(QStringLiteral("甲"));
        other.exec(R"(UPDATE "Zembrel" SET "程序名称" = '乙' WHERE rowid = 3)");
        other.exec(
            R"(INSERT OR REPLACE INTO "Zembrel" (rowid, "程序名称", "附注") VALUES (4, '丙', 'x'))");
        other.exec(R"(UPDATE OR REPLACE "Zembrel" SET rowid = 6 WHERE rowid = 5)");
        other.exec(R"(DELETE FROM "Zembrel" WHERE rowid = 2)");
        const QStringList table =
            other.query(R"(SELECT rowid, "程序名称" FROM "Zembrel" ORDER BY rowid)");
        QCOMPARE(other.query(R"(SELECT id, "程序名称" FROM "ZembrelTitles" ORDER BY id)"), table);
        QCOMPARE(other.query(R"(SELECT n FROM "ZembrelTitleCount")"),
                 QStringList{QString::number(table.size())});
        SQLite::Database db(path_);
        QVERIFY(store::TitleIndexState(db) == store::TitleCopy::Agrees);
        QVERIFY(!store::HasForeignTriggers(db));
        // Another trigger makes in-place updates untrusted; a changed copy
        // trigger makes the copy unused.
        other.exec(R"(CREATE TRIGGER "theirs" AFTER INSERT ON "Zembrel" BEGIN SELECT 1; END)");
        QVERIFY(store::HasForeignTriggers(db));
        other.exec(R"(DROP TRIGGER "ZembrelTitlesDelete")");
        QVERIFY(store::TitleIndexState(db) == store::TitleCopy::Absent);
    }

    void sessionTellsOnlyChange() {
        makeFile(Kind::Zembrel, 3);
        store::LibrarySession session(path_);
        session.beginRead();
        QCOMPARE(session.count(), 3);
        session.markListed();
        session.endRead();
        QVERIFY(session.add("一", "x").onlyChange);
        QVERIFY(session.add("二", "x").onlyChange);
        Other(path_).insert(QStringLiteral("三"));
        const auto added = session.add("四", "x");
        QVERIFY(!added.onlyChange);
        // Stays untrusted until the list is read again.
        QVERIFY(!session.remove(added.rowid, "四").onlyChange);
        session.beginRead();
        session.markListed();
        session.endRead();
        const auto again = session.add("五", "x");
        QVERIFY(again.onlyChange);
        const auto removed = session.remove(again.rowid, "五");
        QVERIFY(removed.result.deleted);
        QVERIFY(removed.onlyChange);
        QVERIFY(!session.remove(again.rowid, "五").result.deleted);
    }
};

QTEST_MAIN(TestFastPaths)
#include "test_fast_paths.moc"
