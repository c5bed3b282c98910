/*
 * Drives the main window through its own widgets and actions, found by object name, and measures
 * how long each command takes and how long the event loop stood still meanwhile. A command first
 * waits until the library is idle, prepares what it will compare with, and then usually hands a
 * start and an end condition to timed(), which runs a FrameGaps beside a stopwatch. waitFor()
 * turns the event loop between checks, which lets both the window and the gap timer go on. The
 * restore list is timed by hand, because its dialog holds up the caller. An outcome other than the
 * expected one throws, so that no figure is returned for it.
 */
#include "window_gaps.h"

#include "fake_services.h"
#include "main_window/library_worker.h"
#include "main_window/main_window.h"
#include "main_window/text_pane.h"
#include "main_window/text_rules.h"
#include "main_window/title_list_model.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace bench {

using zembrel::main_window::MainWindow;
using zembrel::main_window::TextPane;
using zembrel::main_window::TitleListModel;

// The timer can tick only when the thread returns to its event loop, so a handler that runs long
// delays the next tick and shows as a gap.
FrameGaps::FrameGaps() {
    timer_.setInterval(1);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

// The clock restarts with last_ at 0, so the first gap counts from this call and not from the
// first tick.
void FrameGaps::start() {
    longest_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
}

// The closing tick() takes in the stretch since the last timer tick. With ticks at 1 and 2 ms and
// a stop at 50 ms the result is 48; without it the block at the end would be lost.
double FrameGaps::stop() {
    tick();
    timer_.stop();
    return static_cast<double>(longest_) / 1e6;
}

void FrameGaps::tick() {
    const qint64 now = clock_.nsecsElapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
}

namespace {

// Read in nanoseconds to keep fractions: 1,500,000 ns gives 1.5, where elapsed() would give whole
// milliseconds.
double millisecondsOf(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

QListView* list(MainWindow& w) {
    return w.findChild<QListView*>("List1");
}

// The view's model must be the TitleListModel itself: with a proxy in between the cast would give
// null, and rows would no longer be those of the model.
TitleListModel& model(MainWindow& w) {
    return *qobject_cast<TitleListModel*>(list(w)->model());
}

TextPane& pane(MainWindow& w) {
    return *qobject_cast<TextPane*>(w.findChild<QPlainTextEdit*>("Text1"));
}

// -1 stands for no selected row as well as for several.
int selectedRow(MainWindow& w) {
    const QModelIndexList rows = list(w)->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

// The text the pane shows for the record at `row`, read beforehand.
QString shownTextOf(MainWindow& w, int row) {
    // Callers fetch this before they start timing, so that the extra read stays out of the figure.
    // The stored text goes through ToShownText because shows() compares it with what the pane
    // displays.
    const std::int64_t rowid = model(w).rowid(row);
    const std::optional<std::string> stored =
        w.libraryWorker().call([rowid](zembrel::store::Session& s) { return s.viewMemo(rowid); });
    if (!stored)
        throw std::runtime_error("the record has no text");
    return zembrel::main_window::ToShownText(*stored);
}

// All four conditions are needed: the row can be selected while the pane still holds the previous
// record's text or is still being filled. The text comparison, the costliest, comes last.
bool shows(MainWindow& w, int row, const QString& text) {
    return w.libraryIdle() && selectedRow(w) == row && !pane(w).filling() &&
           pane(w).shownText() == text;
}

// One command: the gaps from `start` until `done` holds.
GapRun timed(const std::function<void()>& start, const std::function<bool()>& done,
             const char* what) {
    // The gap timer starts before start() runs, so work done there without returning to the event
    // loop counts too: a start() that blocks for 80 ms gives a gap of at least 80.
    FrameGaps gaps;
    QElapsedTimer timer;
    gaps.start();
    timer.start();
    start();
    waitFor(done, what);
    GapRun run;
    run.ms = millisecondsOf(timer);
    run.longestGapMs = gaps.stop();
    return run;
}

} // namespace

// The condition is tested before any waiting, so one that already holds returns at once without
// turning the event loop. The time limit is looked at only between turns and cannot interrupt a
// handler that blocks.
void waitFor(const std::function<bool()>& done, const char* what, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            throw std::runtime_error(std::string("the window never got there: ") + what);
        QTest::qWait(1);
    }
}

void selectAndSettle(MainWindow& w, int row) {
    const QString text = shownTextOf(w, row);
    QListView* view = list(w);
    view->scrollTo(view->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
    // ClearAndSelect drops the earlier selection; otherwise selectedRow() could find two rows and
    // the wait would never end well.
    view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect);
    waitFor([&] { return shows(w, row, text); }, "the selected record's text");
}

GapRun downBurst(MainWindow& w, int keys) {
    waitFor([&] { return w.libraryIdle(); }, "the whole list");
    // Starting in the middle leaves rows below: with 1000 records and 30 keys the burst goes from
    // row 500 to row 530. `keys` must be smaller than the number of rows from the middle to the
    // end.
    const int start = model(w).count() / 2;
    selectAndSettle(w, start);
    const QString last = shownTextOf(w, start + keys);
    QListView* view = list(w);
    view->setFocus();
    return timed(
        [&] {
            for (int key = 0; key < keys; ++key)
                QTest::keyClick(view, Qt::Key_Down);
        },
        [&] { return shows(w, start + keys, last); }, "the last record's text");
}

GapRun findMissing(MainWindow& w, zembrel::testing::FakeMessages& messages, const QString& query,
                   zembrel::find::SearchFields fields) {
    waitFor([&] { return w.libraryIdle(); }, "the whole list");
    w.findChild<QAction*>("MNUCZ")->trigger();
    QWidget* find = w.findChild<QWidget*>("frmFind");
    find->findChild<QPlainTextEdit*>("txtFind")->setPlainText(query);
    const char* option = fields == zembrel::find::SearchFields::Titles  ? "optWhere_0"
                         : fields == zembrel::find::SearchFields::Texts ? "optWhere_1"
                                                                        : "optWhere_2";
    find->findChild<QRadioButton*>(option)->setChecked(true);
    // Messages of earlier commands stay in the list, so the end is recognised by its growth, not
    // by its being filled.
    const qsizetype told = messages.shown.size();
    const GapRun run = timed([&] { find->findChild<QAbstractButton*>("cmdFindNext")->click(); },
                             [&] { return messages.shown.size() > told && w.libraryIdle(); },
                             "the message of no match");
    if (!messages.shown.last().text.startsWith(QStringLiteral("找不到")))
        throw std::runtime_error("the search found something");
    find->close();
    // Waits until the window is gone, not just hidden, so that a later search does not find this
    // one by its name.
    waitFor([&] { return !w.findChild<QWidget*>("frmFind"); }, "the find window closed");
    return run;
}

GapRun deleteAndUndo(MainWindow& w) {
    waitFor([&] { return w.libraryIdle(); }, "the whole list");
    TitleListModel& titles = model(w);
    const int row = titles.count() / 2;
    // The record is recognised by its rowid at the end, so it counts as brought back at whatever
    // row it appears.
    const std::int64_t rowid = titles.rowid(row);
    const int count = titles.count();
    selectAndSettle(w, row);
    // Ctrl+Z is a shortcut of the active window.
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w))
        throw std::runtime_error("the window never became active");
    QAction* undo = w.findChild<QAction*>("MNUCXSC");
    return timed(
        [&] {
            w.findChild<QAbstractButton*>("command2_2")->click();
            // This wait lies inside the timed start, so the figure covers the delete and the undo
            // together. The key may only follow once the delete is finished.
            waitFor([&] { return titles.count() == count - 1 && w.libraryIdle(); },
                    "the record deleted");
            // Fails at once, where a key press without effect would use up the whole time limit of
            // the outer wait.
            if (!undo->isEnabled())
                throw std::runtime_error("the undo is off after the delete");
            QTest::keyClick(list(w), Qt::Key_Z, Qt::ControlModifier);
        },
        [&] {
            return titles.count() == count && w.libraryIdle() && selectedRow(w) >= 0 &&
                   titles.rowid(selectedRow(w)) == rowid;
        },
        "the record brought back");
}

GapRun openTrash(MainWindow& w, int entries) {
    waitFor([&] { return w.libraryIdle(); }, "the whole list");
    QDialog* window = nullptr;
    const GapRun run = timed([&] { w.findChild<QAction*>("MNUHSZ")->trigger(); },
                             [&] {
                                 window = w.findChild<QDialog*>("frmTrash");
                                 if (!window || !window->isVisible())
                                     return false;
                                 // Its first paint too.
                                 QApplication::processEvents();
                                 return true;
                             },
                             "the trash window");
    // Counted before the window closes, as it is destroyed afterwards; compared only after that,
    // so that a wrong count leaves no window open.
    const int shown = window->findChild<QTreeView*>("lstTrash")->model()->rowCount();
    window->close();
    waitFor([&] { return !w.findChild<QDialog*>("frmTrash"); }, "the trash window closed");
    if (shown != entries)
        throw std::runtime_error("the trash window lists " + std::to_string(shown) +
                                 " records, not " + std::to_string(entries));
    return run;
}

GapRun openRestoreList(MainWindow& w, int backups) {
    waitFor([&] { return w.libraryIdle(); }, "the whole list");
    // The list is a modal dialog with an event loop of its own: it is met
    // there, once it has painted, and cancelled.
    FrameGaps gaps;
    QElapsedTimer timer;
    GapRun run;
    int shown = -1;
    QTimer watch;
    watch.setInterval(1);
    // trigger() does not return while the dialog is open, so this timer, running in the dialog's
    // own loop, has to take the figures and dismiss it. `shown` is also the sign that this has
    // happened: it stays -1 until the dialog was met.
    QObject::connect(&watch, &QTimer::timeout, &w, [&] {
        auto* dialog = w.findChild<QDialog*>("frmRestore");
        if (!dialog || !dialog->isVisible() || shown >= 0)
            return;
        QApplication::processEvents();
        // Both figures are taken before the entries are counted and the dialog is closed, which
        // keeps that work out of them.
        run.ms = millisecondsOf(timer);
        run.longestGapMs = gaps.stop();
        shown = static_cast<int>(dialog->findChild<QListWidget*>("BackupList")->count());
        watch.stop();
        dialog->reject();
    });
    gaps.start();
    timer.start();
    watch.start();
    w.findChild<QAction*>("MNUHF")->trigger();
    waitFor([&] { return shown >= 0 && w.libraryIdle(); }, "the list of backups");
    if (shown != backups)
        throw std::runtime_error("the restore window lists " + std::to_string(shown) +
                                 " backups, not " + std::to_string(backups));
    return run;
}

} // namespace bench
