#include "main_window/find_index_keeper.h"

#include "main_window/browsing.h"
#include "main_window/library_worker.h"
#include "store/session.h"
#include "store/store_error.h"

#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace zembrel::main_window {

namespace {

// The start waits this long, so that the window first shows and lists its
// titles without sharing the disk.
constexpr int kStartDelayMs = 3000;

} // namespace

FindIndexKeeper::FindIndexKeeper(Browsing& browsing, QWidget* window, QObject* parent)
    : QObject(parent), browsing_(browsing), window_(window) {
    QTimer::singleShot(kStartDelayMs, this, [this] { start(); });
}

FindIndexKeeper::~FindIndexKeeper() {
    cancelled_ = true;
    if (worker_.joinable())
        worker_.join();
}

void FindIndexKeeper::start() {
    if (running_.exchange(true))
        return;
    if (worker_.joinable())
        worker_.join();
    cancelled_ = false;
    browsing_.worker().share(this, [this](Answer<std::shared_ptr<store::Session>>& answer) {
        if (answer.failed() || !answer.value()) {
            // The window reports what is wrong with the library; the index waits.
            running_ = false;
            emit finished();
            return;
        }
        keep(answer.value());
    });
}

// Beside the library worker, on a thread of its own: a build takes a minute
// at a million records, in steps of their own transactions on a connection
// of its own, and the window's requests must not queue behind it.
void FindIndexKeeper::keep(const std::shared_ptr<store::Session>& session) {
    worker_ = std::thread([this, session] {
        try {
            session->keepFindIndex([this](std::int64_t done, std::int64_t total) {
                QMetaObject::invokeMethod(
                    this, [this, done, total] { progress(done, total); }, Qt::QueuedConnection);
                return !cancelled_.load();
            });
        } catch (const std::exception&) {
            // The index is only a speed-up: find scans without it, and the
            // next start tries again.
        }
        QMetaObject::invokeMethod(
            this, [this] { done(); }, Qt::QueuedConnection);
    });
}

void FindIndexKeeper::progress(std::int64_t done, std::int64_t total) {
    if (!dialog_) {
        dialog_ = new QProgressDialog(QStringLiteral("正在建立查找索引，完成之前查找会慢一些……"),
                                      QStringLiteral("取消"), 0, 1000, window_);
        dialog_->setObjectName(QStringLiteral("findIndexProgress"));
        dialog_->setWindowTitle(QStringLiteral("查找索引"));
        dialog_->setWindowModality(Qt::NonModal);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        // Shown only when the build takes a while.
        dialog_->setMinimumDuration(1000);
        connect(dialog_, &QProgressDialog::canceled, this, [this] { cancelled_ = true; });
    }
    const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0;
    dialog_->setValue(static_cast<int>(std::min(1.0, share) * 999));
}

void FindIndexKeeper::done() {
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    if (dialog_)
        dialog_->deleteLater();
    emit finished();
}

} // namespace zembrel::main_window
