#pragma once

#include "store/session.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QWidget;

namespace zembrel::main_window {

class Browsing;
class HistoryWindow;
struct FormControls;

// "历史版本…" (MNULSBB, Ctrl+Y), right after "回收站…": the history window
// of the selected record, enabled in browse mode. Every read and write goes
// through the library worker; the window only shows the answers. Restoring
// a version is a save in place of the record (so the text it replaces
// becomes a version too), only while the record still holds the text last
// read; the list and the text follow as after any save.
class HistoryCommands final : public QObject {
    Q_OBJECT

public:
    HistoryCommands(FormControls& controls, Browsing& browsing, QWidget* window);

    QAction* action() const { return historyAction_; }

    void showHistory();
    // After anything that may have changed the mode or the rights.
    void updateActions();

private:
    // Reads the record's versions into the window; then runs `then`.
    void fill(std::function<void()> then = {});
    void readVersion(std::int64_t id);
    void restoreChosen();

    FormControls& c_;
    Browsing& browsing_;
    QWidget* owner_;
    QAction* historyAction_;
    QPointer<HistoryWindow> window_;
    // The record the window shows, as last read, and the version shown.
    std::int64_t rowid_ = 0;
    std::optional<store::StoredRecord> current_;
    std::optional<store::StoredRecord> version_;
};

} // namespace zembrel::main_window
