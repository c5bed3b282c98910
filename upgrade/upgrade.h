#pragma once

#include "upgrade/file_kind.h"
#include "upgrade/jet_reader.h"
#include "upgrade/upgrade_error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The one-step upgrade of a record file kept by the program on Windows (a Jet 3
// or Jet 4 database) into the record file this program keeps.
//
// The records are read from table Zembrel in the old table order and written,
// as they are read, into a new record file under a temporary name beside the
// old one (store/record_file_builder.h), in one transaction, with the
// seed-record rule applied as at any start. The new file is then read back and
// checked against a second reading of the old one: the count and every title
// and text. Only then are the files put in place, without a moment in which
// the record file's name stands empty: the old file gets a second name
// (OldFileName), never over an existing file, and the new one is renamed over
// the record file's name in one step. Any failure or a cancel before that
// leaves the old file exactly as it was and removes the new one.
//
// Knows no window: progress and cancel go through the callback and the flag,
// which may come from another thread.
namespace zembrel::upgrade {

enum class Stage {
    Copying,   // reading the old file and writing the new one
    Verifying, // reading both again and comparing
    Placing,   // 0: about to give the old file its second name, 1: done, 2: the
               // new file is in place
};

// `done` of `total` records (or steps) at `stage`; called now and then from the
// thread that runs the upgrade.
using ProgressCallback = std::function<void(Stage stage, std::int64_t done, std::int64_t total)>;

struct UpgradeOptions {
    // The code page of Jet 3 texts (jet_text.h); Jet 4 texts are Unicode.
    const char* jet3CodePage = "GB18030";
    ProgressCallback progress;
    // Set from any thread to stop before the files are put in place.
    const std::atomic<bool>* cancel = nullptr;
    // Asked, from the thread that runs the upgrade, once the old file has
    // been read and something did not add up (jet_reader.h): true goes on
    // with the records as read, false stops (Failure::Cancelled). Without it
    // such a file is refused (Failure::Damaged).
    std::function<bool(const ReadDoubts& doubts)> goOn;
};

// A record whose text came back empty: a sign, in a file that was damaged,
// that the text was lost in the old file.
struct EmptyText {
    std::int64_t position = 0; // 1 for the first record
    std::string title;
};

struct UpgradeSummary {
    FileKind kind = FileKind::Other;
    // Records read from the old file and written to the new one.
    std::int64_t records = 0;
    // True when the seed record was added at the end.
    bool seedAdded = false;
    // Titles longer than the old field allowed (100 characters): kept, but a
    // sign that the old file was damaged.
    std::int64_t longTitles = 0;
    // Characters that could not be decoded (each became U+FFFD).
    std::int64_t replacedCharacters = 0;
    // Records whose text came back empty: the first kMaxDoubtsListed, and
    // how many there were.
    std::vector<EmptyText> emptyTexts;
    std::int64_t emptyTextCount = 0;
    // What did not add up in the reading, when the user chose to go on.
    ReadDoubts doubts;
    // Where the old file is now (UTF-8).
    std::string oldFile;
};

// What the new file is named while it is built beside the old one: the
// record file's name, this mark and six hexadecimal digits.
inline constexpr const char* kUpgradeMark = ".upgrade-";

// The name the old file will get: `recordFile` + ".jet", or + ".2.jet", ".3.jet"
// and so on when that name is taken.
std::string OldFileName(const std::string& recordFile);

// True for the kinds UpgradeRecordFile takes.
bool IsOldRecordFile(FileKind kind);

// Upgrades the Jet database at `recordFile` (UTF-8 path) in place. Throws
// UpgradeError; the old file is then unchanged and no new file is left.
UpgradeSummary UpgradeRecordFile(const std::string& recordFile, const UpgradeOptions& options);

} // namespace zembrel::upgrade
