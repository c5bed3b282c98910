#pragma once

// Commands run through the main window, each timed from its start to the
// window showing its end, and the longest stretch meanwhile that the window's
// thread spent away from its event loop: the longest the window could not
// repaint. Shared by the record file's benchmarks and the server's.
#include "find/find_record.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace zembrel::main_window {
class MainWindow;
}
namespace zembrel::testing {
class FakeMessages;
}

namespace bench {

// The longest gap between two ticks of a 1 ms timer.
class FrameGaps final : public QObject {
public:
    FrameGaps();
    void start();
    // The longest gap in milliseconds, the stretch until now included.
    double stop();

private:
    void tick();
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// What one command took: from its start to its end shown, and the longest
// gap in between.
struct GapRun {
    double ms = 0;
    double longestGapMs = 0;
};

// Turns the event loop until `done` holds; throws std::runtime_error naming
// `what` after `timeoutMs`.
void waitFor(const std::function<bool()>& done, const char* what, int timeoutMs = 120000);

// Selects `row` as a click would and waits until its text shows.
void selectAndSettle(zembrel::main_window::MainWindow& w, int row);

// `keys` Down keys on the list, one right after the other without the event
// loop between them, as fast as they go; ends when the record they reach
// shows its text.
GapRun downBurst(zembrel::main_window::MainWindow& w, int keys);

// A search for `query`, which no record holds, from the find window's
// button to the message that tells so.
GapRun findMissing(zembrel::main_window::MainWindow& w, zembrel::testing::FakeMessages& messages,
                   const QString& query, zembrel::find::SearchFields fields);

// Deletes the record in the middle of the list (the message box says Yes),
// then brings it back with Ctrl+Z; ends when it is selected again.
GapRun deleteAndUndo(zembrel::main_window::MainWindow& w);

// "回收站…" until its window shows `entries` deleted records; then closes it.
GapRun openTrash(zembrel::main_window::MainWindow& w, int entries);

// "从备份恢复…" until its list shows `backups` backups; then cancels it.
GapRun openRestoreList(zembrel::main_window::MainWindow& w, int backups);

} // namespace bench
