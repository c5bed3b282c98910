// The library worker on its own, and the window on a library whose every
// call waits until the test lets it go: the window goes on meanwhile, the
// answers come in the order of the commands, a burst of steps reads one
// text, and no failure of the library ends the program.
#include "fake_file_dialogs.h"
#include "forwarding_session.h"
#include "main_window/browsing.h"
#include "main_window/library_worker.h"
#include "main_window/transfer_commands.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/store_error.h"
#include "window_fixture.h"

#include <QFile>
#include <QGuiApplication>
#include <QListView>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace zembrel;
using main_window::Answer;
using main_window::LibraryWorker;

namespace {

const std::string kTable = store::kTableName;

// A gate the library's calls wait at while it is shut, and what they were.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool shut = false;
    int waiting = 0;
    std::vector<std::string> calls;
    // The call that fails next, and how.
    std::string failing;
    bool outcomeUnknown = false;

    void pass(const std::string& call) {
        std::unique_lock lock(mutex);
        calls.push_back(call);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return !shut; });
        --waiting;
        if (!failing.empty() && call.rfind(failing, 0) == 0) {
            if (outcomeUnknown)
                throw store::OutcomeUnknown(0, "不能确定是否已经保存");
            throw store::StoreError(5, "database is locked");
        }
    }
    void setShut(bool value) {
        const std::lock_guard lock(mutex);
        shut = value;
        changed.notify_all();
    }
    // True once a call waits at the shut gate.
    bool held() {
        const std::lock_guard lock(mutex);
        return waiting > 0;
    }
    std::vector<std::string> seen() {
        const std::lock_guard lock(mutex);
        return calls;
    }
    int count(const std::string& prefix) {
        const std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

// A reader of every title whose chunks pass the gate.
class GatedReader final : public store::TitleReader {
public:
    GatedReader(std::unique_ptr<store::TitleReader> inner, Gate& gate)
        : inner_(std::move(inner)), gate_(gate) {}
    void begin() override { inner_->begin(); }
    std::vector<store::TitleEntry> next(int limit) override {
        gate_.pass("titles");
        return inner_->next(limit);
    }
    void end() override { inner_->end(); }

private:
    std::unique_ptr<store::TitleReader> inner_;
    Gate& gate_;
};

// A record file whose calls pass the gate.
class GatedSession final : public testing::ForwardingSession {
public:
    GatedSession(std::unique_ptr<store::Session> inner, Gate& gate, bool mayWrite = true)
        : ForwardingSession(std::move(inner)), gate_(gate), mayWrite_(mayWrite) {}

    std::optional<std::string> viewMemo(std::int64_t rowid) override {
        gate_.pass("viewMemo " + std::to_string(rowid));
        return ForwardingSession::viewMemo(rowid);
    }
    Added add(const std::string& title, const std::string& text) override {
        gate_.pass("add");
        return ForwardingSession::add(title, text);
    }
    std::optional<std::vector<store::TitleChange>> changedTitles() override {
        gate_.pass("reread");
        return ForwardingSession::changedTitles();
    }
    std::optional<store::StoredRecord> readRecord(std::int64_t rowid) override {
        gate_.pass("readRecord " + std::to_string(rowid));
        return ForwardingSession::readRecord(rowid);
    }
    Deleted remove(std::int64_t rowid, const std::string& title) override {
        gate_.pass("remove " + std::to_string(rowid));
        return ForwardingSession::remove(rowid, title);
    }
    std::vector<store::TrashEntry> trashEntries(int textStart) override {
        gate_.pass("trashEntries");
        return ForwardingSession::trashEntries(textStart);
    }
    std::optional<std::int64_t> find(std::string_view query, find::SearchFields fields,
                                     std::int64_t afterRowid,
                                     const std::function<bool(std::int64_t)>& accept,
                                     const std::atomic<bool>* cancelled) override {
        gate_.pass("find");
        if (cancelled && cancelled->load())
            return std::nullopt;
        return ForwardingSession::find(query, fields, afterRowid, accept, cancelled);
    }
    bool mayWrite() override { return mayWrite_; }
    std::unique_ptr<store::TitleReader> titleReader() override {
        return std::make_unique<GatedReader>(ForwardingSession::titleReader(), gate_);
    }

private:
    Gate& gate_;
    bool mayWrite_;
};

} // namespace

class TestLibraryWorker : public QObject, protected testing::WindowFixture {
    Q_OBJECT

    // The window on a file of the program's own with the seed and `titles`,
    // through a gated session.
    bool openGated(const QStringList& titles, bool mayWrite = true) {
        store::CreateRecordFile(path_);
        for (const QString& title : titles)
            store::AddRecord(path_, kTable, title.toStdString(), (title + "的内容").toStdString());
        w_ = std::make_unique<main_window::MainWindow>(path_);
        w_->useSession(std::make_unique<GatedSession>(store::OpenSession(path_), gate_, mayWrite));
        w_->load();
        w_->show();
        return QTest::qWaitForWindowActive(w_.get()) && settle();
    }
    QStringList listedTitles() const {
        QStringList titles;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            titles << list()->model()->index(row, 0).data().toString();
        return titles;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(list(), key, modifiers);
    }

    Gate gate_;

private slots:
    void init() {
        setUpWindowFixture();
        gate_.setShut(false);
        gate_.calls.clear();
        gate_.failing.clear();
        gate_.outcomeUnknown = false;
    }
    void cleanup() {
        gate_.setShut(false);
        tearDownWindowFixture();
    }

    // The worker alone: answers in order, superseded requests dropped, a
    // context gone gets no answer, failures arrive as what was thrown.
    void answersComeInOrder() {
        int opened = 0;
        Gate gate;
        LibraryWorker worker([&] {
            ++opened;
            store::CreateRecordFile(path_);
            return store::OpenSession(path_);
        });
        QObject context;
        std::vector<int> answered;
        gate.setShut(true);
        worker.post(
            &context, [&](store::Session&) { gate.pass("first"); },
            [&](Answer<void>&) { answered.push_back(1); });
        QTRY_VERIFY(gate.held());
        for (int i = 2; i <= 5; ++i)
            worker.post(
                &context, [i](store::Session&) { return i; },
                [&](Answer<int>& answer) { answered.push_back(answer.value()); },
                {"kind", nullptr});
        worker.post(
            &context, [](store::Session&) -> int { throw std::runtime_error("broken"); },
            [&](Answer<int>& answer) {
                QVERIFY(answer.failed());
                answered.push_back(-1);
            });
        QCOMPARE(worker.outstanding(), 3);
        gate.setShut(false);
        QTRY_COMPARE(worker.outstanding(), 0);
        // 2, 3 and 4 were superseded by 5 before they started.
        QCOMPARE(answered, (std::vector<int>{1, 5, -1}));
        QCOMPARE(opened, 1);
    }
    void aContextGoneGetsNoAnswer() {
        LibraryWorker worker([&] {
            store::CreateRecordFile(path_);
            return store::OpenSession(path_);
        });
        bool answered = false;
        {
            QObject context;
            worker.post(
                &context, [](store::Session& s) { return s.count(); },
                [&](Answer<std::int64_t>&) { answered = true; });
        }
        QTRY_COMPARE(worker.outstanding(), 0);
        QVERIFY(!answered);
    }
    void aFailedOpenIsAnsweredAndTriedAgain() {
        int tries = 0;
        LibraryWorker worker([&]() -> std::unique_ptr<store::Session> {
            if (++tries == 1)
                throw store::StoreError(14, "unable to open database file");
            store::CreateRecordFile(path_);
            return store::OpenSession(path_);
        });
        QObject context;
        std::vector<bool> failed;
        for (int i = 0; i < 2; ++i)
            worker.post(
                &context, [](store::Session& s) { return s.count(); },
                [&](Answer<std::int64_t>& answer) { failed.push_back(answer.failed()); });
        QTRY_COMPARE(worker.outstanding(), 0);
        QCOMPARE(failed, (std::vector<bool>{true, false}));
        // Closing makes the next request open the library again.
        worker.closeSession();
        worker.post(
            &context, [](store::Session& s) { return s.count(); }, [](Answer<std::int64_t>&) {});
        QTRY_COMPARE(worker.outstanding(), 0);
        QCOMPARE(tries, 3);
    }
    void cancelFlipsTheRunningRequestsFlag() {
        LibraryWorker worker([&] {
            store::CreateRecordFile(path_);
            return store::OpenSession(path_);
        });
        QObject context;
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        bool sawCancel = false;
        worker.post(
            &context,
            [cancel](store::Session&) {
                while (!cancel->load())
                    std::this_thread::yield();
                return true;
            },
            [&](Answer<bool>& answer) { sawCancel = answer.value(); }, {nullptr, cancel});
        QVERIFY(worker.cancellableOutstanding());
        worker.cancelRunning();
        QTRY_COMPARE(worker.outstanding(), 0);
        QVERIFY(sawCancel);
        QVERIFY(!worker.cancellableOutstanding());
    }

    // While every call waits, the window takes the user's commands and
    // paints; once the library answers, the commands' outcomes arrive in
    // the order they were given.
    void theWindowGoesOnWhileTheLibraryWaits() {
        QVERIFY(openGated({"甲", "乙", "丙", "丁"}));
        gate_.calls.clear();
        gate_.setShut(true);
        selectNoWait(1);
        QTRY_VERIFY(gate_.held());
        // The selection and the caption follow at once; the text waits.
        QCOMPARE(listIndex(), 1);
        QVERIFY(w_->windowTitle().contains(QStringLiteral("这是第2条记录")));
        QVERIFY(!text1()->toPlainText().contains(QStringLiteral("甲的内容")));
        w_->repaint();
        // Two deletions, each confirmed: the second of the row that follows.
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        key(Qt::Key_D, Qt::ControlModifier);
        QTest::keyClick(list(), Qt::Key_Down);
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        key(Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(listedTitles().size(), 5);
        QVERIFY(!w_->libraryIdle());
        gate_.setShut(false);
        QVERIFY(settle());
        // Each deletion took the record the user saw selected when confirming.
        QCOMPARE(listedTitles(), (QStringList{QStringLiteral("关于本软件"), "丙", "丁"}));
        QCOMPARE(store::LoadTitles(path_, kTable).size(), 3u);
        std::vector<std::string> removes;
        for (const std::string& call : gate_.seen())
            if (call.rfind("remove", 0) == 0)
                removes.push_back(call);
        QCOMPARE(removes, (std::vector<std::string>{"remove 2", "remove 3"}));
        QVERIFY(fakes_->process.exitCodes.isEmpty());
    }

    // Fifty Down keys while the library is slow read the text of the last
    // record reached, not of every record passed.
    void aBurstOfStepsReadsTheLastText() {
        QStringList titles;
        for (int i = 0; i < 60; ++i)
            titles << QStringLiteral("记录%1").arg(i);
        QVERIFY(openGated(titles));
        select(0);
        const int before = gate_.count("viewMemo");
        gate_.setShut(true);
        for (int i = 0; i < 50; ++i)
            QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(listIndex(), 50);
        gate_.setShut(false);
        QVERIFY(settle());
        // The one held at the gate when the burst began, and the last.
        QVERIFY2(gate_.count("viewMemo") - before <= 2,
                 qPrintable(QString::number(gate_.count("viewMemo") - before)));
        QCOMPARE(text1()->toPlainText(), QStringLiteral("记录49的内容"));
    }

    // A failing library is told with its name and the cause; the program
    // goes on, the window is as before, and the next command works.
    void aFailureIsToldAndThenTriedAgain_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("command");
        QTest::newRow("reading a text") << "viewMemo"
                                        << "step";
        QTest::newRow("deleting") << "remove"
                                  << "delete";
        QTest::newRow("finding") << "find"
                                 << "find";
        QTest::newRow("the trash window") << "trashEntries"
                                          << "trash";
        QTest::newRow("entering edit mode") << "readRecord"
                                            << "edit";
    }
    void aFailureIsToldAndThenTriedAgain() {
        QFETCH(QString, failing);
        QFETCH(QString, command);
        QVERIFY(openGated({"甲", "乙"}));
        select(1);
        const QString textBefore = text1()->toPlainText();
        const QString captionBefore = w_->windowTitle();
        const auto run = [&] {
            if (command == "step") {
                QTest::keyClick(list(), Qt::Key_Down);
            } else if (command == "delete") {
                fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
                key(Qt::Key_D, Qt::ControlModifier);
            } else if (command == "find") {
                trigger("MNUCZ");
                auto* query = w_->findChild<QPlainTextEdit*>("txtFind");
                QVERIFY(query);
                // Titles and texts, the window's first choice: the library finds.
                query->setPlainText(QStringLiteral("乙的"));
                QTest::keyClick(query, Qt::Key_Return);
            } else if (command == "trash") {
                trigger("MNUHSZ");
            } else {
                trigger("MNUXG");
            }
            QVERIFY(settle());
        };
        gate_.failing = failing.toStdString();
        // A deletion asks first.
        const qsizetype asked = command == "delete" ? 1 : 0;
        qsizetype shownBefore = fakes_->messages.shown.size();
        run();
        QCOMPARE(fakes_->messages.shown.size(), shownBefore + asked + 1);
        const QString said = fakes_->messages.shown.last().text;
        QVERIFY2(said.contains(QString::fromStdString(path_)), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("database is locked")), qPrintable(said));
        QVERIFY(fakes_->process.exitCodes.isEmpty());
        QCOMPARE(listedTitles().size(), 3);
        QVERIFY(!text2()->isVisible());
        // A step too: the selection stays on the record whose text shows.
        QCOMPARE(text1()->toPlainText(), textBefore);
        QCOMPARE(list()->selectionModel()->selectedRows().value(0).row(), 1);
        QCOMPARE(w_->windowTitle(), captionBefore);

        gate_.failing.clear();
        if (command == "find")
            w_->findChild<QWidget*>("frmFind")->close();
        select(1);
        shownBefore = fakes_->messages.shown.size();
        run();
        QCOMPARE(fakes_->messages.shown.size(), shownBefore + asked);
        QVERIFY(fakes_->process.exitCodes.isEmpty());
    }

    // A save whose outcome nobody can tell says so, keeps the boxes as
    // typed and reads the list again to show whether it is there.
    void aSaveThatMayBeStoredKeepsTheBoxes() {
        QVERIFY(openGated({"甲"}));
        click("command2_1");
        text2()->setText(QStringLiteral("也许"));
        text3()->setPlainText(QStringLiteral("也许存了"));
        gate_.failing = "add";
        gate_.outcomeUnknown = true;
        const int rereads = gate_.count("reread");
        click("command2_3");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        const QString said = fakes_->messages.shown.last().text;
        QVERIFY2(said.contains(QStringLiteral("不能确定是否已经保存")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("仍在编辑框中")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("记录没有保存")), qPrintable(said));
        QVERIFY(text2()->isVisible());
        QCOMPARE(text2()->text(), QStringLiteral("也许"));
        QCOMPARE(text3()->toPlainText(), QStringLiteral("也许存了"));
        QVERIFY(!text3()->isReadOnly());
        QCOMPARE(gate_.count("reread"), rereads + 1);
        QVERIFY(fakes_->process.exitCodes.isEmpty());
    }

    // A member who may only read is told so once; nothing that writes is
    // offered.
    void aReadOnlyLibraryOffersNoWrites() {
        QVERIFY(openGated({"甲"}, false));
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QVERIFY(fakes_->messages.shown.first().text.contains(QStringLiteral("只有读取的权限")));
        for (const char* name : {"MNUZJ", "MNUSC", "MNUXG", "MNUCXSC", "MNUHSZ"})
            QVERIFY2(!action(name)->isVisible(), name);
        QVERIFY(!find<QToolButton>("command2_1")->isEnabled());
        QVERIFY(!find<QToolButton>("command2_2")->isEnabled());
        key(Qt::Key_D, Qt::ControlModifier);
        key(Qt::Key_A, Qt::ControlModifier);
        QVERIFY(settle());
        QCOMPARE(gate_.count("remove"), 0);
        QVERIFY(!text2()->isVisible());
        QVERIFY(action("MNUCZ")->isEnabled());
        QVERIFY(action("MNUCZXYG")->isEnabled());
        // Export only reads.
        QVERIFY(action("MNUDC")->isEnabled());
        QVERIFY(!action("MNUDR")->isVisible());
        QVERIFY(!action("MNUHF")->isVisible());
    }

    // While the titles still arrive, a row not listed yet can be chosen: its
    // text follows once its title has come; a deletion waits for the whole
    // list, then takes the record that was confirmed.
    void commandsWaitForTheListStillLoading() {
        const main_window::TitleLoading saved = main_window::titleLoading();
        main_window::titleLoading() = {4, 2, 3};
        QStringList titles;
        for (int i = 0; i < 12; ++i)
            titles << QStringLiteral("记录%1").arg(i);
        gate_.setShut(true);
        store::CreateRecordFile(path_);
        for (const QString& title : titles)
            store::AddRecord(path_, kTable, title.toStdString(), (title + "的内容").toStdString());
        w_ = std::make_unique<main_window::MainWindow>(path_);
        w_->useSession(std::make_unique<GatedSession>(store::OpenSession(path_), gate_));
        w_->load();
        main_window::titleLoading() = saved;
        w_->show();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        QCOMPARE(list()->model()->rowCount(), 13);
        QVERIFY(!list()->model()->index(10, 0).data().isValid());
        selectNoWait(10);
        QVERIFY(w_->windowTitle().contains(QStringLiteral("这是第11条记录")));
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        key(Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(gate_.count("remove"), 0);
        gate_.setShut(false);
        QVERIFY(settle());
        QCOMPARE(list()->model()->rowCount(), 12);
        QCOMPARE(gate_.count("remove 11"), 1);
        QVERIFY(!listedTitles().contains(QStringLiteral("记录9")));
        QCOMPARE(store::LoadTitles(path_, kTable).size(), 12u);
    }

    // A request that takes longer than a moment shows the busy cursor, and
    // its answer takes it away.
    void aSlowRequestShowsTheBusyCursor() {
        QVERIFY(openGated({"甲"}));
        gate_.setShut(true);
        selectNoWait(1);
        QTRY_VERIFY(QGuiApplication::overrideCursor() &&
                    QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor);
        gate_.setShut(false);
        QVERIFY(settle());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Esc stops an export waiting its turn behind a slow request: no file is
    // written and nothing is said.
    void escCancelsAnExport() {
        QVERIFY(openGated({"甲"}));
        testing::FakeFileDialogs dialogs;
        const QString target = dir_->filePath(QStringLiteral("library.json"));
        dialogs.answers.push_back(platform::FileChoice{target, 0});
        const qsizetype shownBefore = fakes_->messages.shown.size();
        gate_.setShut(true);
        selectNoWait(1);
        QTRY_VERIFY(gate_.held());
        w_->findChild<main_window::TransferCommands*>()->exportLibrary();
        QVERIFY(w_->libraryWorker().cancellableOutstanding());
        QTest::keyClick(list(), Qt::Key_Escape);
        gate_.setShut(false);
        QVERIFY(settle());
        QVERIFY(!QFile::exists(target));
        QCOMPARE(fakes_->messages.shown.size(), shownBefore);
    }

    // Esc stops a search of the texts that the library is slow to answer;
    // nothing moves and nothing is said.
    void escCancelsASlowFind() {
        QVERIFY(openGated({"甲", "乙"}));
        select(0);
        trigger("MNUCZ");
        auto* query = w_->findChild<QPlainTextEdit*>("txtFind");
        QVERIFY(query);
        query->setPlainText(QStringLiteral("乙的内容"));
        const qsizetype shownBefore = fakes_->messages.shown.size();
        gate_.setShut(true);
        QTest::keyClick(query, Qt::Key_Return);
        QTRY_VERIFY(gate_.held());
        QVERIFY(w_->libraryWorker().cancellableOutstanding());
        QTest::keyClick(query, Qt::Key_Escape);
        gate_.setShut(false);
        QVERIFY(settle());
        QCOMPARE(listIndex(), 0);
        QCOMPARE(fakes_->messages.shown.size(), shownBefore);
    }
};

QTEST_MAIN(TestLibraryWorker)
#include "test_library_worker.moc"
