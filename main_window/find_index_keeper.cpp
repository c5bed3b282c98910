#include "main_window/find_index_keeper.h"

#include "store/find_index.h"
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

// Fewer records written by other tools than this are read directly by every
// search, which costs less than writing the file for them.
constexpr std::int64_t kFoldFrom = 512;

} // namespace

FindIndexKeeper::FindIndexKeeper(const std::string& databaseFile, QWidget* window)
    : QObject(window), databaseFile_(databaseFile), window_(window) {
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
    worker_ = std::thread([this, path = databaseFile_] {
        try {
            const store::FindIndexStatus status = store::InspectFindIndex(path);
            if (status.ours && (!status.usable || status.dirty >= kFoldFrom)) {
                store::UpdateFindIndex(path, [this](std::int64_t done, std::int64_t total) {
                    QMetaObject::invokeMethod(
                        this, [this, done, total] { progress(done, total); }, Qt::QueuedConnection);
                    return !cancelled_.load();
                });
            }
        } catch (const store::StoreError&) {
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
