#pragma once

#include "main_window/library_worker.h"
#include "store/session.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QSocketNotifier;
class QTimer;
class QWidget;

namespace zembrel::main_window {

struct FormControls;

// How the list is filled at start-up when the file holds more than
// `readAtOnce` titles: the `screenRows` rows before and after the seed at once,
// the rest from a reading thread in chunks of `chunkRows`. Tests make these
// small to take this path on small files.
struct TitleLoading {
    int readAtOnce = 512;
    int screenRows = 256;
    int chunkRows = 8192;
};
TitleLoading& titleLoading();

// What the window knows of its library from the first reading, and keeps.
struct LibraryFacts {
    // The library's name for messages: the record file's path, or the server.
    std::string name;
    bool keepsTrash = false;
    // False for a member who may only read a library on a server.
    bool mayWrite = true;
};

// Filling the title list, the selection and the previous and next steps. Holds
// recordCount, the number of titles after the last reload, and the window's
// library worker (library_worker.h), through which every record operation of
// the window runs: the window posts a request and takes its answer.
//
// A save or delete in a library that nobody else changed since the list was
// read updates the list in place, which gives exactly the list a reload would;
// a change that others announce is met by reading the records that changed
// (followOthers), and so is a write after which others' changes are found
// too; where the library keeps no record of its changes, every title is read
// again.
//
// A failure of the library is told (the library's name and the cause), the
// window stays as it was before the command, and the next command opens the
// library again.
class Browsing {
public:
    Browsing(const std::string& databaseFile, FormControls& controls, QWidget* window);
    ~Browsing();

    // The first reading, before the window shows: lists the titles, re-adds
    // a missing seed record and selects it. Waits for the worker; store
    // failures propagate as store::StoreError.
    void load();
    void showSelected();
    void previousStep();
    void nextStep();

    // Lists what the library holds now and writes the count caption; the
    // selection is cleared; then `then` runs. Only the records that changed
    // since the listed state are read where the library can tell them, else
    // every title. A read that fails is told and leaves the list as it was.
    using Failed = std::function<void(const std::exception_ptr&)>;
    void reloadTitles(std::function<void()> then = {}, Failed failed = {});
    // After a write: updates the list as a reload would, writes the count
    // caption, then runs `then`. A reload that fails goes to `failed` (told
    // as any failure without one): the write itself is done.
    void recordAdded(std::int64_t rowid, const std::string& title, bool onlyChange,
                     std::function<void()> then, Failed failed = {});
    void recordDeleted(std::int64_t rowid, bool onlyChange, std::function<void()> then,
                       Failed failed = {});
    void recordUpdated(std::int64_t rowid, const std::string& title, bool onlyChange,
                       std::function<void()> then, Failed failed = {});
    // Shows the selected record's text in textPane once it is read; a newer
    // selection supersedes it.
    void showText();
    // Selects a row as setListIndex does; a failure to read its text goes
    // to `failed` (after a save: the record is stored, only the reading failed).
    void selectRow(int row, Failed failed);
    // Selects the first seed record the list holds; leaves the selection when
    // there is none.
    void selectSeed();

    int recordCount() const { return recordCount_; }
    const LibraryFacts& facts() const { return facts_; }
    // Reads the facts again (a backup put in place of the file), then `then`.
    void refreshFacts(std::function<void()> then);
    LibraryWorker& worker() { return *worker_; }

    // Uses this session instead of opening one on the record file (a library
    // on a server); before load.
    void useSession(std::unique_ptr<store::Session> session) {
        worker_->useSession(std::move(session));
        given_ = true;
    }
    // Whether the library is the record file, not a session given from outside.
    bool onRecordFile() const { return !given_; }

    // Runs `then` once every title is listed: at once, or when the reading
    // thread has delivered the last one. Commands that need the whole list
    // or write to the library wait for it so.
    void whenListed(std::function<void()> then);
    // Posts a read of the library (on the worker, in order); `done` takes
    // its answer on the window's thread.
    template <typename Work, typename Done>
    void read(Work work, Done done, LibraryWorker::Options options = {}) {
        worker_->post(window_, std::move(work), std::move(done), std::move(options));
    }
    // Posts a write, once every title is listed (the reading thread holds
    // the file until then).
    template <typename Work, typename Done> void write(Work work, Done done) {
        whenListed([this, work = std::move(work), done = std::move(done)]() mutable {
            worker_->post(window_, std::move(work), std::move(done));
        });
    }
    // Tells a failure of the library and drops the session: the next request
    // opens the library again.
    void reportFailure(const std::exception_ptr& failure) { worker_->reportFailure(failure); }
    // Drops the session after the requests posted so far (a file replaced).
    void closeSession() { worker_->closeSession(); }

    // Follows the changes that others announce (Session::changeSocket): each
    // is met by reading the titles of the records that changed (every title
    // where the session cannot tell them), keeping the selected record and
    // the scroll position, within a second. Never while `busy` says the
    // window must not change under the user (the edit mode is shown) or a
    // request of the window is outstanding: the reload then waits its turn.
    void followOthers(std::function<bool()> busy);

private:
    struct Listing;
    void listProgressively(store::Session& s, int total, int position, std::int64_t seedRowid,
                           Listing& listing);
    void applyListing(Listing listing);
    void showCount();
    void rowsArrived();
    void watchChangeSocket();
    void othersMayHaveWritten();
    void reloadKeepingPlace();
    void retryUnreachable();
    void backToShownRecord();

    FormControls& c_;
    QWidget* window_;
    std::unique_ptr<LibraryWorker> worker_;
    LibraryFacts facts_;
    int recordCount_ = 0;
    bool given_ = false;
    // A selected row whose title had not arrived: its click is run on arrival.
    bool clickPending_ = false;
    // Where the next text read's failure goes, when not to reportFailure.
    Failed textFailed_;
    // The record whose text textPane shows, read by showText.
    std::optional<std::int64_t> shownRowid_;
    std::vector<std::function<void()>> whenListed_;
    std::function<bool()> busy_;
    std::unique_ptr<QSocketNotifier> changes_;
    QTimer* pendingReload_ = nullptr;
    int unreachableRetryMs_ = 3000;
    // The listener could not be had: the next reload that reaches the
    // library listens again.
    bool relisten_ = false;
};

} // namespace zembrel::main_window
