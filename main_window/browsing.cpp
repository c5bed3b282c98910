#include "main_window/browsing.h"

#include "main_window/caption.h"
#include "main_window/form_builder.h"
#include "main_window/text_pane.h"
#include "main_window/title_list.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/store_error.h"

#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <future>

namespace zembrel::main_window {

namespace {

// How long a reload that the window could not take waits before it tries
// again.
constexpr int kBusyRetryMs = 300;
// How long a reload waits for a server that could not be reached.
constexpr int kUnreachableRetryMs = 3000;

// Ends a read transaction on every way out.
class ReadScope {
public:
    explicit ReadScope(store::Session& session) : session_(session) { session_.beginRead(); }
    ~ReadScope() {
        if (open_) {
            try {
                session_.endRead();
            } catch (...) {
            }
        }
    }
    void end() {
        open_ = false;
        session_.endRead();
    }

private:
    store::Session& session_;
    bool open_ = true;
};

} // namespace

TitleLoading& titleLoading() {
    static TitleLoading loading;
    return loading;
}

Browsing::Browsing(const std::string& databaseFile, FormControls& controls, QWidget* window)
    : databaseFile_(databaseFile), c_(controls), window_(window) {
    c_.List1->setClickHandler([this] { List1_Click(); });
    TitleListModel& model = c_.List1->model();
    model.setWaiter([](const std::function<void()>& blocking) { RunBesideWindow(blocking); });
    // A reader that failed is an engine error like any other: reported by the
    // application's rule.
    QObject::connect(&model, &TitleListModel::loadFailed,
                     // NOLINTNEXTLINE(performance-unnecessary-value-param)
                     [](std::exception_ptr failure) { std::rethrow_exception(failure); });
    // The reader may deliver another number of titles than it announced.
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, window_,
                     [this] { recordCount_ = c_.List1->listCount(); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, window_,
                     [this] { recordCount_ = c_.List1->listCount(); });
}

void Browsing::finishLoading() {
    c_.List1->model().finishLoading();
}

void Browsing::showCount() {
    recordCount_ = c_.List1->listCount();
    window_->setWindowTitle(CountCaption(recordCount_));
}

Browsing::~Browsing() = default;

store::Session& Browsing::session() {
    if (!session_)
        session_ = store::OpenSession(databaseFile_);
    return *session_;
}

void Browsing::closeSession() {
    if (!given_)
        session_.reset();
}

void Browsing::reloadTitles() {
    // Read first: a read that fails leaves the list as it was. Only the
    // records that changed are read where the library can tell them.
    store::Session& s = session();
    std::vector<store::TitleEntry> titles;
    std::optional<std::vector<store::TitleChange>> changes;
    ReadScope read(s);
    if (!c_.List1->model().loading())
        changes = s.changedTitles();
    if (!changes)
        titles = s.allTitles();
    s.markListed();
    read.end();
    if (changes) {
        c_.List1->applyChanges(std::move(*changes));
        recordCount_ = c_.List1->listCount();
    } else {
        c_.List1->clear();
        recordCount_ = c_.List1->setEntries(std::move(titles));
    }
    window_->setWindowTitle(CountCaption(recordCount_));
}

void Browsing::recordAdded(std::int64_t rowid, const std::string& title, bool onlyChange) {
    if (!onlyChange)
        return reloadTitles();
    c_.List1->insertEntry({rowid, title});
    showCount();
}

void Browsing::recordUpdated(std::int64_t rowid, const std::string& title, bool onlyChange) {
    const int row = onlyChange ? c_.List1->model().rowOf(rowid) : -1;
    if (row < 0)
        return reloadTitles();
    c_.List1->model().replaceTitle(row, title);
    showCount();
}

void Browsing::recordDeleted(std::int64_t rowid, bool onlyChange) {
    const int row = onlyChange ? c_.List1->model().rowOf(rowid) : -1;
    if (row < 0)
        return reloadTitles();
    c_.List1->removeEntry(row);
    showCount();
}

void Browsing::Form_Load() {
    const std::string seedTitle = store::kSeedTitle;
    const std::string& seedMemo = store::SeedMemo();
    store::Session& s = session();

    ReadScope read(s);
    const auto total = static_cast<int>(s.count());
    window_->setWindowTitle(CountCaption(total));
    if (total == 0) {
        read.end();
        write([&] { return s.add(seedTitle, seedMemo); });
        reloadTitles();
        return;
    }
    // The seed title holds no ASCII letter, so the first exact match is also
    // the case-blind test for a seed record.
    const std::optional<std::int64_t> seed = s.firstSeed();
    if (!seed) {
        read.end();
        write([&] { return s.add(seedTitle, seedMemo); });
        reloadTitles();
        ViewGY();
        return;
    }
    const auto position = static_cast<int>(s.positionOf(*seed));
    if (!s.trusted() || total <= titleLoading().readAtOnce) {
        std::vector<store::TitleEntry> titles = s.allTitles();
        s.markListed();
        read.end();
        recordCount_ = c_.List1->setEntries(std::move(titles));
    } else {
        listProgressively(total, position, *seed);
        // The reader holds its lock now, so this is the state it reads.
        s.markListed();
        read.end();
        recordCount_ = c_.List1->listCount();
    }
    // ViewGY: setting the position runs List1_Click.
    c_.List1->setListIndex(position);
}

// Within the session's read: the rows around the seed at once, the rest from a
// reading thread whose read begins before this one ends. With a rollback
// journal nobody can commit while either holds its lock, so both read one state.
void Browsing::listProgressively(int total, int position, std::int64_t seedRowid) {
    store::Session& s = session();
    const int around = titleLoading().screenRows;
    std::vector<store::TitleEntry> block = s.titlesBefore(seedRowid, around);
    const int blockFirst = position - static_cast<int>(block.size());
    std::vector<store::TitleEntry> after = s.titlesAfter(seedRowid - 1, around);
    block.insert(block.end(), std::make_move_iterator(after.begin()),
                 std::make_move_iterator(after.end()));

    auto began = std::make_shared<std::promise<void>>();
    std::future<void> reading = began->get_future();
    std::shared_ptr<store::TitleReader> reader = s.titleReader();
    c_.List1->setProgressive(
        total, blockFirst, std::move(block),
        // NOLINTNEXTLINE(performance-unnecessary-value-param)
        [reader, chunk = titleLoading().chunkRows, began](std::shared_ptr<TitleFeed> feed) {
            bool started = false;
            try {
                reader->begin();
                started = true;
                began->set_value();
                while (!feed->cancelled()) {
                    std::vector<store::TitleEntry> titles = reader->next(chunk);
                    if (titles.empty())
                        break;
                    feed->push(std::move(titles));
                }
                reader->end();
                feed->finish();
            } catch (...) {
                if (!started)
                    began->set_exception(std::current_exception());
                feed->finish(std::current_exception());
            }
        });
    // The reader takes its lock at once; a failure to take it is this read's.
    reading.get();
}

void Browsing::List1_Click() {
    window_->setWindowTitle(BrowsingCaption(recordCount_, c_.List1->listIndex()));
    ViewMemo();
}

void Browsing::ViewMemo() {
    const std::optional<std::int64_t> rowid = c_.List1->selectedRowid();
    if (!rowid)
        return;
    std::optional<std::string> text = session().viewMemo(*rowid);
    if (text)
        c_.Text1->showStoredText(std::move(*text));
}

void Browsing::ViewGY() {
    store::Session& s = session();
    ReadScope read(s);
    const std::optional<std::int64_t> rowid = s.firstSeed();
    read.end();
    if (!rowid)
        return;
    const int row = c_.List1->model().rowOf(*rowid);
    if (row >= 0)
        c_.List1->setListIndex(row);
}

void Browsing::followOthers(std::function<bool()> busy) {
    busy_ = std::move(busy);
    pendingReload_ = new QTimer(window_);
    pendingReload_->setSingleShot(true);
    QObject::connect(pendingReload_, &QTimer::timeout, window_, [this] {
        reloadKeepingPlace();
        watchChangeSocket();
    });
    watchChangeSocket();
}

// A server that cannot be reached now is tried again later: the user hears
// of it at the next command, never from a reload nobody asked for.
void Browsing::watchChangeSocket() {
    int socket = -1;
    try {
        socket = session().changeSocket();
    } catch (const store::StoreError&) {
        changes_.reset();
        pendingReload_->start(kUnreachableRetryMs);
        return;
    }
    if (socket < 0) {
        changes_.reset();
        return;
    }
    if (changes_ && changes_->socket() == socket)
        return;
    changes_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    QObject::connect(changes_.get(), &QSocketNotifier::activated, window_,
                     [this] { othersMayHaveWritten(); });
}

void Browsing::othersMayHaveWritten() {
    if (session().othersChanged())
        reloadKeepingPlace();
    // A listener that broke listens anew on another socket.
    watchChangeSocket();
}

void Browsing::reloadKeepingPlace() {
    if ((busy_ && busy_()) || BackgroundWait::active()) {
        pendingReload_->start(kBusyRetryMs);
        return;
    }
    const std::optional<std::int64_t> selected = c_.List1->selectedRowid();
    const int index = c_.List1->listIndex();
    QScrollBar* bar = c_.List1->view()->verticalScrollBar();
    const int scrolled = bar->value();
    try {
        reloadTitles();
    } catch (const store::StoreError&) {
        pendingReload_->start(kUnreachableRetryMs);
        return;
    }
    int row = selected ? c_.List1->model().rowOf(*selected) : -1;
    // The selected record is gone: the one now in its place.
    if (row < 0 && index >= 0 && recordCount_ > 0)
        row = std::min(index, recordCount_ - 1);
    // Setting the position runs List1_Click: the caption and the text.
    if (row >= 0)
        c_.List1->setListIndex(row);
    bar->setValue(scrolled);
}

void Browsing::previousStep() {
    if (c_.List1->listCount() == 0)
        return;
    const int index = c_.List1->listIndex();
    // With nothing selected the step selects the first title, as the next step does.
    c_.List1->setListIndex(index <= 0 ? 0 : index - 1);
}

void Browsing::nextStep() {
    const int index = c_.List1->listIndex();
    if (index + 1 < recordCount_)
        c_.List1->setListIndex(index + 1);
}

} // namespace zembrel::main_window
