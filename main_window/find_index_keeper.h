#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class QProgressDialog;
class QWidget;

namespace zembrel::store {
class Session;
}

namespace zembrel::main_window {

class Browsing;

// Keeps the find index of the library (store::Session::keepFindIndex) off
// the window thread: a while after the window opens it builds the index of a
// file this program made without one (or rebuilds one that cannot be
// trusted), and folds in the records other tools wrote once there are many.
// A build shows its progress in a window of its own that does not block the
// main window and can be cancelled (a later start goes on from there); until
// the index is ready, find scans the records. Nothing is written to a file
// whose index is in order, nor to a file this program did not make.
class FindIndexKeeper final : public QObject {
    Q_OBJECT

public:
    // `window` holds the progress window; the keeper must go before the
    // worker of `browsing` does.
    FindIndexKeeper(Browsing& browsing, QWidget* window, QObject* parent);
    ~FindIndexKeeper() override;

    // Starts the work now (the window starts it by itself a while after it
    // opened); does nothing while it runs.
    void start();
    // True while the work runs.
    bool running() const { return running_.load(); }

signals:
    // The work ended: built, up to date, cancelled or failed.
    void finished();

private:
    void keep(const std::shared_ptr<store::Session>& session);
    void progress(std::int64_t done, std::int64_t total);
    void done();

    Browsing& browsing_;
    QWidget* window_;
    QPointer<QProgressDialog> dialog_;
    std::atomic<bool> cancelled_ = false;
    std::atomic<bool> running_ = false;
    std::thread worker_;
};

} // namespace zembrel::main_window
