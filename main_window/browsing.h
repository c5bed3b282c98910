#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace zembrel::store {
class LibrarySession;
}

namespace zembrel::main_window {

struct FormControls;

// How the list is filled at start-up when the file holds more than
// `readAtOnce` titles: the `screenRows` rows before and after the seed at once,
// the rest from a reading thread in chunks of `chunkRows`. Tests make these
// small to take this path on small files.
struct TitleLoading {
    int readAtOnce = 512;
    int screenRows = 256;
    int chunkRows = 65536;
};
TitleLoading& titleLoading();

// Filling the title list, the selection and the previous and next steps. Holds
// RecordCount, the number of titles after the last reload.
//
// The window keeps one session on the record file (store/library_session.h).
// A save or delete in a file that nobody else changed since the list was read
// updates the list in place, which gives exactly the list a reload would;
// after any change by somebody else every title is read again.
class Browsing {
public:
    Browsing(const std::string& databaseFile, FormControls& controls, QWidget* window);
    ~Browsing();

    void Form_Load();
    void List1_Click();
    void previousStep();
    void nextStep();

    // Empties the list, lists every title again and writes the count caption.
    void reloadTitles();
    // After a save or a delete: updates the list as a reload would and writes
    // the count caption.
    void recordAdded(std::int64_t rowid, const std::string& title, bool onlyChange);
    void recordDeleted(std::int64_t rowid, bool onlyChange);
    // Shows the selected record's text in Text1; leaves it when there is none.
    void ViewMemo();
    // Selects the first seed record; leaves the selection when there is none.
    void ViewGY();

    int recordCount() const { return recordCount_; }
    store::LibrarySession& session();
    // Drops the session; the next use opens the file again (after it was
    // replaced by another file).
    void closeSession();

private:
    void listProgressively(int total, int position, std::int64_t seedRowid);

    const std::string& databaseFile_;
    FormControls& c_;
    QWidget* window_;
    int recordCount_ = 0;
    std::unique_ptr<store::LibrarySession> session_;
};

} // namespace zembrel::main_window
