#include "main_window/browsing.h"

#include "main_window/caption.h"
#include "main_window/form_builder.h"
#include "main_window/store_messages.h"
#include "main_window/text_pane.h"
#include "main_window/title_list.h"
#include "platform/services.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/store_error.h"

#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <optional>

namespace zembrel::main_window {

namespace {

// How long a reload that the window could not take waits before it tries
// again.
constexpr int kBusyRetryMs = 300;
// How long a reload first waits for a server that could not be reached; each
// try that fails doubles it up to the last, since a try can hold the worker
// for the server's whole connect time while the user waits behind it.
constexpr int kUnreachableRetryMs = 3000;
constexpr int kUnreachableRetryLongestMs = 60000;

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
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    void end() {
        open_ = false;
        session_.endRead();
    }

private:
    store::Session& session_;
    bool open_ = true;
};

// What a reload read: the records that changed, or every title.
struct Reread {
    std::optional<std::vector<store::TitleChange>> changes;
    std::vector<store::TitleEntry> titles;
};

Reread rereadTitles(store::Session& s) {
    Reread read;
    ReadScope scope(s);
    read.changes = s.changedTitles();
    if (!read.changes)
        read.titles = s.allTitles();
    s.markListed();
    scope.end();
    return read;
}

// The reading thread's work: every title into the feed, in chunks.
void readEveryTitle(store::TitleReader& reader, int chunk, TitleFeed& feed) {
    try {
        while (!feed.cancelled()) {
            std::vector<store::TitleEntry> titles = reader.next(chunk);
            if (titles.empty())
                break;
            feed.push(std::move(titles));
        }
        reader.end();
        feed.finish();
    } catch (...) {
        feed.finish(std::current_exception());
    }
}

} // namespace

// What the first reading found, handed from the worker to the window.
struct Browsing::Listing {
    LibraryFacts facts;
    int total = 0;
    int position = -1;
    // Every title, or a block of them and a reader of the rest.
    std::vector<store::TitleEntry> titles;
    int blockFirst = 0;
    std::shared_ptr<store::TitleReader> reader;
};

TitleLoading& titleLoading() {
    static TitleLoading loading;
    return loading;
}

Browsing::Browsing(const std::string& databaseFile, FormControls& controls, QWidget* window)
    : c_(controls), window_(window), worker_(std::make_unique<LibraryWorker>([&databaseFile] {
          return store::OpenSession(databaseFile);
      })) {
    worker_->setFailureReport([this](const std::exception_ptr& failure) {
        // One box at a time: the failures that arrive while it shows are the
        // same library's, and the user has heard of it.
        static bool showing = false;
        if (showing)
            return;
        showing = true;
        platform::services().messages->show(LibraryFailureText(facts_.name, failure),
                                            platform::MessageStyle::Exclamation);
        showing = false;
    });
    c_.titleList->setClickHandler([this] { showSelected(); });
    TitleListModel& model = c_.titleList->model();
    // A reader that failed is a failure of the library like any other; the
    // list keeps what arrived.
    QObject::connect(&model, &TitleListModel::loadFailed,
                     // NOLINTNEXTLINE(performance-unnecessary-value-param)
                     window_, [this](std::exception_ptr failure) { reportFailure(failure); });
    QObject::connect(&model, &TitleListModel::loadFinished, window_, [this] {
        recordCount_ = c_.titleList->listCount();
        std::vector<std::function<void()>> waiting;
        waiting.swap(whenListed_);
        for (const auto& then : waiting)
            then();
    });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, window_, [this] { rowsArrived(); });
    // The reader may deliver another number of titles than it announced.
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, window_,
                     [this] { recordCount_ = c_.titleList->listCount(); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, window_,
                     [this] { recordCount_ = c_.titleList->listCount(); });
}

Browsing::~Browsing() {
    // The reader and the worker end before the list and the controls go.
    c_.titleList->model().clear();
    worker_.reset();
}

void Browsing::whenListed(std::function<void()> then) {
    if (!c_.titleList->model().loading())
        return then();
    whenListed_.push_back(std::move(then));
}

void Browsing::showCount() {
    recordCount_ = c_.titleList->listCount();
    window_->setWindowTitle(CountCaption(recordCount_));
}

void Browsing::reloadTitles(std::function<void()> then, Failed failed) {
    whenListed([this, then = std::move(then), failed = std::move(failed)]() mutable {
        read(rereadTitles,
             [this, then = std::move(then), failed = std::move(failed)](Answer<Reread>& answer) {
                 if (answer.failed()) {
                     if (!failed)
                         return reportFailure(answer.failure());
                     worker_->closeSession();
                     return failed(answer.failure());
                 }
                 Reread& read = answer.value();
                 if (read.changes) {
                     c_.titleList->applyChanges(std::move(*read.changes));
                     recordCount_ = c_.titleList->listCount();
                 } else {
                     c_.titleList->clear();
                     recordCount_ = c_.titleList->setEntries(std::move(read.titles));
                 }
                 window_->setWindowTitle(CountCaption(recordCount_));
                 if (then)
                     then();
             });
    });
}

void Browsing::recordAdded(std::int64_t rowid, const std::string& title, bool onlyChange,
                           std::function<void()> then, Failed failed) {
    if (!onlyChange)
        return reloadTitles(std::move(then), std::move(failed));
    c_.titleList->insertEntry({rowid, title});
    showCount();
    if (then)
        then();
}

void Browsing::recordUpdated(std::int64_t rowid, const std::string& title, bool onlyChange,
                             std::function<void()> then, Failed failed) {
    const int row = onlyChange ? c_.titleList->model().rowOf(rowid) : -1;
    if (row < 0)
        return reloadTitles(std::move(then), std::move(failed));
    c_.titleList->model().replaceTitle(row, title);
    showCount();
    if (then)
        then();
}

void Browsing::recordDeleted(std::int64_t rowid, bool onlyChange, std::function<void()> then,
                             Failed failed) {
    const int row = onlyChange ? c_.titleList->model().rowOf(rowid) : -1;
    if (row < 0)
        return reloadTitles(std::move(then), std::move(failed));
    c_.titleList->removeEntry(row);
    showCount();
    if (then)
        then();
}

namespace {

LibraryFacts readFacts(store::Session& s) {
    return {s.name(), s.keepsTrash(), s.mayWrite()};
}

} // namespace

void Browsing::refreshFacts(std::function<void()> then) {
    read(readFacts, [this, then = std::move(then)](Answer<LibraryFacts>& answer) {
        if (answer.failed())
            return reportFailure(answer.failure());
        facts_ = answer.value();
        then();
    });
}

void Browsing::load() {
    const int readAtOnce = titleLoading().readAtOnce;
    Listing listing = worker_->call([this, readAtOnce](store::Session& s) {
        Listing found;
        found.facts = readFacts(s);
        ReadScope read(s);
        found.total = static_cast<int>(s.count());
        // The seed title holds no ASCII letter, so the first exact match is
        // also the case-blind test for a seed record.
        std::optional<std::int64_t> seed = found.total > 0 ? s.firstSeed() : std::nullopt;
        if (!seed) {
            const bool wasEmpty = found.total == 0;
            read.end();
            s.add(store::kSeedTitle, store::SeedMemo());
            ReadScope again(s);
            found.total = static_cast<int>(s.count());
            seed = s.firstSeed();
            found.titles = s.allTitles();
            s.markListed();
            again.end();
            // A start on an empty record file selects nothing; an empty
            // library on a server is one the program has just made, whose
            // first start is a start like any other.
            const bool select = seed && (!wasEmpty || given_);
            found.position = select ? static_cast<int>(s.positionOf(*seed)) : -1;
            return found;
        }
        found.position = static_cast<int>(s.positionOf(*seed));
        if (!s.trusted() || found.total <= readAtOnce) {
            found.titles = s.allTitles();
        } else {
            listProgressively(s, found.total, found.position, *seed, found);
        }
        s.markListed();
        read.end();
        return found;
    });
    applyListing(std::move(listing));
}

// Within the session's read: the rows around the seed at once, and a reader
// of every title whose read begins before this one ends. With a rollback
// journal nobody can commit while either holds its lock, so both read one
// state.
void Browsing::listProgressively(store::Session& s, int total, int position, std::int64_t seedRowid,
                                 Listing& listing) {
    const int around = titleLoading().screenRows;
    std::vector<store::TitleEntry> block = s.titlesBefore(seedRowid, around);
    listing.blockFirst = position - static_cast<int>(block.size());
    std::vector<store::TitleEntry> after = s.titlesAfter(seedRowid - 1, around);
    block.insert(block.end(), std::make_move_iterator(after.begin()),
                 std::make_move_iterator(after.end()));
    listing.titles = std::move(block);
    listing.total = total;
    listing.reader = s.titleReader();
    listing.reader->begin();
}

void Browsing::applyListing(Listing listing) {
    facts_ = std::move(listing.facts);
    if (listing.reader) {
        // The reader of every title runs on a thread of its own, with a
        // connection of its own: it holds one state of the library while it
        // reads, and the window's requests (the text of the selected record)
        // go on beside it.
        // The chunk size is read here, on the window thread, and handed over.
        c_.titleList->setProgressive(
            listing.total, listing.blockFirst, std::move(listing.titles),
            [reader = listing.reader,
             chunkRows = titleLoading().chunkRows](const std::shared_ptr<TitleFeed>& feed) {
                readEveryTitle(*reader, chunkRows, *feed);
            });
        recordCount_ = c_.titleList->listCount();
    } else {
        recordCount_ = c_.titleList->setEntries(std::move(listing.titles));
    }
    window_->setWindowTitle(CountCaption(recordCount_));
    // selectSeed: setting the position runs showSelected.
    if (listing.position >= 0)
        c_.titleList->setListIndex(listing.position);
}

void Browsing::showSelected() {
    const int index = c_.titleList->listIndex();
    window_->setWindowTitle(BrowsingCaption(recordCount_, index));
    if (index >= 0 && !c_.titleList->model().isAvailable(index)) {
        // Its title has not arrived yet: its text is read once it has.
        clickPending_ = true;
        return;
    }
    clickPending_ = false;
    showText();
}

void Browsing::rowsArrived() {
    if (!clickPending_)
        return;
    const int index = c_.titleList->listIndex();
    if (index < 0 || c_.titleList->model().isAvailable(index))
        showSelected();
}

void Browsing::selectRow(int row, Failed failed) {
    textFailed_ = std::move(failed);
    c_.titleList->setListIndex(row);
    textFailed_ = {};
}

void Browsing::showText() {
    const int index = c_.titleList->listIndex();
    if (index < 0 || !c_.titleList->model().isAvailable(index))
        return;
    const std::int64_t rowid = c_.titleList->model().rowid(index);
    struct Shown {
        std::optional<std::string> text;
        std::optional<store::LastChange> change;
    };
    read(
        [rowid](store::Session& s) {
            Shown shown{s.viewMemo(rowid), std::nullopt};
            if (shown.text)
                shown.change = s.lastChange(rowid);
            return shown;
        },
        [this, rowid, failed = textFailed_](Answer<Shown>& answer) {
            if (answer.failed()) {
                if (!failed) {
                    backToShownRecord();
                    return reportFailure(answer.failure());
                }
                worker_->closeSession();
                return failed(answer.failure());
            }
            // The user has gone on meanwhile: that selection's read follows.
            const int now = c_.titleList->listIndex();
            if (now < 0 || !c_.titleList->model().isAvailable(now) ||
                c_.titleList->model().rowid(now) != rowid)
                return;
            Shown& shown = answer.value();
            if (shown.text) {
                c_.textPane->showStoredText(std::move(*shown.text));
                shownRowid_ = rowid;
                const QString note = ChangeNote(shown.change);
                c_.textPane->setToolTip(note);
                c_.titleList->model().setChangeNote(rowid, note);
            }
        },
        {"the selected record's text", nullptr});
}

// A step whose text could not be read leaves the window as it was: the
// selection and the caption go back to the record whose text textPane shows.
void Browsing::backToShownRecord() {
    // Not while titles still arrive: finding the row would wait for them.
    if (!shownRowid_ || c_.titleList->model().loading())
        return;
    const int row = c_.titleList->model().rowOf(*shownRowid_);
    if (row < 0 || row == c_.titleList->listIndex())
        return;
    c_.titleList->restoreListIndex(row);
    window_->setWindowTitle(BrowsingCaption(recordCount_, row));
}

void Browsing::selectSeed() {
    whenListed([this] {
        TitleListModel& model = c_.titleList->model();
        for (int row = 0; row < model.count(); ++row) {
            if (model.title(row) == store::kSeedTitle) {
                c_.titleList->setListIndex(row);
                return;
            }
        }
    });
}

void Browsing::followOthers(std::function<bool()> busy) {
    busy_ = std::move(busy);
    pendingReload_ = new QTimer(window_);
    pendingReload_->setSingleShot(true);
    QObject::connect(pendingReload_, &QTimer::timeout, window_, [this] { reloadKeepingPlace(); });
    watchChangeSocket();
}

// A server that cannot be reached now is tried again later, and listened to
// again once a reload reaches it: the user hears of it at the next command,
// never from a reload nobody asked for.
void Browsing::watchChangeSocket() {
    read([](store::Session& s) { return s.changeSocket(); },
         [this](Answer<int>& answer) {
             if (answer.failed()) {
                 changes_.reset();
                 worker_->closeSession();
                 relisten_ = true;
                 retryUnreachable();
                 return;
             }
             const int socket = answer.value();
             if (socket < 0) {
                 changes_.reset();
                 return;
             }
             if (changes_ && changes_->socket() == socket) {
                 changes_->setEnabled(true);
                 return;
             }
             changes_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
             QObject::connect(changes_.get(), &QSocketNotifier::activated, window_,
                              [this] { othersMayHaveWritten(); });
         });
}

void Browsing::othersMayHaveWritten() {
    // The worker reads what came; until then the socket stays readable.
    changes_->setEnabled(false);
    read([](store::Session& s) { return s.othersChanged(); },
         [this](Answer<bool>& answer) {
             if (!answer.failed() && answer.value())
                 reloadKeepingPlace();
             // A listener that broke listens anew on another socket.
             watchChangeSocket();
         });
}

void Browsing::retryUnreachable() {
    pendingReload_->start(unreachableRetryMs_);
    unreachableRetryMs_ = std::min(2 * unreachableRetryMs_, kUnreachableRetryLongestMs);
}

void Browsing::reloadKeepingPlace() {
    if ((busy_ && busy_()) || worker_->outstanding() > 0 || c_.titleList->model().loading()) {
        pendingReload_->start(kBusyRetryMs);
        return;
    }
    const std::optional<std::int64_t> selected = c_.titleList->selectedRowid();
    const int index = c_.titleList->listIndex();
    const int scrolled = c_.titleList->view()->verticalScrollBar()->value();
    read(rereadTitles, [this, selected, index, scrolled](Answer<Reread>& answer) {
        if (answer.failed()) {
            worker_->closeSession();
            retryUnreachable();
            return;
        }
        unreachableRetryMs_ = kUnreachableRetryMs;
        Reread& read = answer.value();
        if (read.changes) {
            c_.titleList->applyChanges(std::move(*read.changes));
            recordCount_ = c_.titleList->listCount();
        } else {
            c_.titleList->clear();
            recordCount_ = c_.titleList->setEntries(std::move(read.titles));
        }
        window_->setWindowTitle(CountCaption(recordCount_));
        int row = selected ? c_.titleList->model().rowOf(*selected) : -1;
        // The selected record is gone: the one now in its place.
        if (row < 0 && index >= 0 && recordCount_ > 0)
            row = std::min(index, recordCount_ - 1);
        // Setting the position runs showSelected: the caption and the text.
        if (row >= 0)
            c_.titleList->setListIndex(row);
        c_.titleList->view()->verticalScrollBar()->setValue(scrolled);
        if (relisten_) {
            relisten_ = false;
            watchChangeSocket();
        }
    });
}

void Browsing::previousStep() {
    if (c_.titleList->listCount() == 0)
        return;
    const int index = c_.titleList->listIndex();
    // With nothing selected the step selects the first title, as the next step does.
    c_.titleList->setListIndex(index <= 0 ? 0 : index - 1);
}

void Browsing::nextStep() {
    const int index = c_.titleList->listIndex();
    if (index + 1 < recordCount_)
        c_.titleList->setListIndex(index + 1);
}

} // namespace zembrel::main_window
