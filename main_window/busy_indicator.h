#pragma once

#include <QObject>

class QTimer;

namespace zembrel::main_window {

class LibraryWorker;

// What the user sees of the library's work: a request outstanding for longer
// than a moment shows the busy cursor, and Esc while one that can be
// cancelled is outstanding (a find, an export, an import) cancels it. The
// window takes every other key and click meanwhile as usual.
class BusyIndicator final : public QObject {
    Q_OBJECT

public:
    // Work shorter than this shows no busy cursor.
    static constexpr int kCursorDelayMs = 150;

    BusyIndicator(LibraryWorker& worker, QObject* parent);
    ~BusyIndicator() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void busyChanged(bool busy);

    LibraryWorker& worker_;
    QTimer* delay_;
    bool cursorSet_ = false;
};

} // namespace zembrel::main_window
