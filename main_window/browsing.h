#pragma once

#include "main_window/background.h"
#include "store/session.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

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

// Filling the title list, the selection and the previous and next steps. Holds
// RecordCount, the number of titles after the last reload, and the window's
// one session on the library (store/session.h), through which every record
// operation of the window runs.
//
// A save or delete in a library that nobody else changed since the list was
// read updates the list in place, which gives exactly the list a reload would;
// a change that others announce is met by reading the records that changed
// (followOthers), and so is a write after which others' changes are found
// too; where the library keeps no record of its changes, every title is read
// again.
class Browsing {
public:
    Browsing(const std::string& databaseFile, FormControls& controls, QWidget* window);
    ~Browsing();

    void Form_Load();
    void List1_Click();
    void previousStep();
    void nextStep();

    // Lists what the library holds now and writes the count caption; the
    // selection is cleared. Only the records that changed since the listed
    // state are read where the library can tell them, else every title. A
    // read that fails throws and leaves the list as it was.
    void reloadTitles();
    // After a write: updates the list as a reload would and writes the count
    // caption.
    void recordAdded(std::int64_t rowid, const std::string& title, bool onlyChange);
    void recordDeleted(std::int64_t rowid, bool onlyChange);
    void recordUpdated(std::int64_t rowid, const std::string& title, bool onlyChange);
    // Shows the selected record's text in Text1; leaves it when there is none.
    void ViewMemo();
    // Selects the first seed record; leaves the selection when there is none.
    void ViewGY();

    int recordCount() const { return recordCount_; }
    // Opened on first use.
    store::Session& session();
    // Uses this session instead of opening one on the record file (a library
    // on a server); before the first use of session().
    void useSession(std::unique_ptr<store::Session> session) {
        session_ = std::move(session);
        given_ = true;
    }
    // Whether the library is the record file, not a session given from outside.
    bool onRecordFile() const { return !given_; }

    // Runs a write of the session beside the window (background.h), once the
    // reading thread has let go of the library.
    template <typename Write> auto write(Write&& work) {
        finishLoading();
        return RunBesideWindow(std::forward<Write>(work));
    }
    // Waits, beside the window, for every title.
    void finishLoading();
    // Drops the session; the next use opens the library again (after its file
    // was replaced by another, or a write met a fault the user may mend). A
    // session given from outside cannot be opened again by name: it stays.
    void closeSession();

    // Follows the changes that others announce (Session::changeSocket): each
    // is met by reading the titles of the records that changed (every title
    // where the session cannot tell them), keeping the selected record and
    // the scroll position, within a second. Never while `busy` says the
    // window must not change under the user (the edit mode is shown) or a
    // wait beside the window runs: the reload then waits for its turn.
    void followOthers(std::function<bool()> busy);

private:
    void listProgressively(int total, int position, std::int64_t seedRowid);
    void showCount();
    void watchChangeSocket();
    void othersMayHaveWritten();
    void reloadKeepingPlace();

    const std::string& databaseFile_;
    FormControls& c_;
    QWidget* window_;
    int recordCount_ = 0;
    std::unique_ptr<store::Session> session_;
    bool given_ = false;
    std::function<bool()> busy_;
    std::unique_ptr<QSocketNotifier> changes_;
    QTimer* pendingReload_ = nullptr;
};

} // namespace zembrel::main_window
