/*
 * Replaces an old Jet record file by a newly built one, with the old file kept under a second
 * name. One run copies the records into a temporary file, compares that file with a second reading
 * of the old one, and only then changes names. The members of the run record which files and names
 * exist so far, and the cleanup after an exception undoes just those. Progress and the question
 * about doubtful readings go out through the caller's options on the same thread.
 */
#include "upgrade/upgrade.h"

#include "platform/file_calls.h"
#include "store/record_file_builder.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/store_error.h"
#include "upgrade/jet_reader.h"

#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#if defined(__unix__)
#endif

namespace zembrel::upgrade {
namespace {

namespace fs = std::filesystem;

// Progress is reported once per this many records.
constexpr std::int64_t kProgressStep = 256;

// The char8_t view makes the path constructor read the bytes as UTF-8, whatever the locale.
fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

bool taken(const std::string& name) {
    // A name whose state cannot be read counts as taken.
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symbolic link counts as taken too.
    return fs::symlink_status(toPath(name), ec).type() != fs::file_type::not_found;
}

std::string temporaryName(const std::string& recordFile) {
    std::random_device random;
    std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06x", digits(random));
    // The name stays in the record file's own folder, so the final rename does not cross file
    // systems. The digits are padded: 255 gives 0000ff.
    return recordFile + kUpgradeMark + suffix;
}

void removeQuietly(const std::string& name) {
    std::error_code ignored;
    fs::remove(toPath(name), ignored);
}

std::size_t codePoints(const std::string& utf8) {
    std::size_t n = 0;
    // Counts every byte but the continuation bytes 10xxxxxx: 61 C3 A9 is three bytes and two
    // characters.
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Makes the folder's new entries durable, so that after a power cut the names
// are where the upgrade put them.
void syncFolder(const std::string& file) {
    (void)platform::SyncFolder(toPath(file).parent_path());
}

// Good for one upgrade: the temporary name is chosen at construction and the summary fills up as
// the steps run. The options are held by reference and must outlive the object.
class Run {
public:
    Run(const std::string& recordFile, const UpgradeOptions& options)
        : recordFile_(recordFile), options_(options), temp_(temporaryName(recordFile)) {}

    UpgradeSummary go() {
        summary_.kind = RecogniseFile(recordFile_);
        // Refused before the try block, since nothing has been made yet that would need undoing.
        if (!IsOldRecordFile(summary_.kind))
            throw UpgradeError(Failure::NotJet, "the file is not a Jet 3 or Jet 4 database");
        try {
            copy();
            verify();
            // The last look at the cancel flag; once the names start to change, the run goes
            // through or fails.
            checkCancel();
            place();
        } catch (const store::StoreError& e) {
            // A StoreError from reading the new file back is reported as Failure::Write too; other
            // exceptions keep their type.
            cleanUp();
            throw UpgradeError(Failure::Write, e.what());
        } catch (...) {
            cleanUp();
            throw;
        }
        return summary_;
    }

private:
    void checkCancel() const {
        if (options_.cancel && options_.cancel->load())
            throw UpgradeError(Failure::Cancelled, "cancelled");
    }

    // `always` is for the first and last call of a stage, whose counts need not be multiples of
    // the step: 600 records report 0, 256, 512 and 600.
    void report(Stage stage, std::int64_t done, std::int64_t total, bool always = false) const {
        if (options_.progress && (always || done % kProgressStep == 0))
            options_.progress(stage, done, total);
    }

    void copy() {
        JetReader reader(recordFile_, options_.jet3CodePage);
        const std::int64_t total = reader.recordCount();
        report(Stage::Copying, 0, total, true);
        store::RecordFileBuilder builder(temp_);
        // From here on cleanUp removes the temporary file.
        tempMade_ = true;
        JetRecord record;
        std::int64_t done = 0;
        while (reader.next(record)) {
            checkCancel();
            // The limit is in characters, not bytes: 100 Chinese characters take 300 bytes and are
            // not too long. A longer title is counted here and still passed on whole.
            if (codePoints(record.title) > static_cast<std::size_t>(store::kMaxTitleLength))
                ++summary_.longTitles;
            if (record.text.empty()) {
                // The list stops at kMaxDoubtsListed while the count goes on. `done` is raised
                // only after the append, hence the + 1 for a position that starts at 1.
                if (summary_.emptyTexts.size() < kMaxDoubtsListed)
                    summary_.emptyTexts.push_back({done + 1, record.title});
                ++summary_.emptyTextCount;
            }
            builder.append(record.title, record.text);
            report(Stage::Copying, ++done, total);
        }
        // Catches a cancel that came after the last record, or with a table that has none, before
        // the commit.
        checkCancel();
        const store::BuiltFile built = builder.commit();
        summary_.records = built.appended;
        summary_.seedAdded = built.seedAdded;
        summary_.replacedCharacters = reader.replacedCharacters();
        report(Stage::Copying, done, total, true);
        // Asked only now because the doubts are complete once next() has returned false. The new
        // file is already committed, but a refusal throws and cleanUp removes it.
        if (reader.doubts().any())
            askToGoOn(reader.doubts());
    }

    // The reading did not add up: the records as read go on only when the
    // caller says so.
    void askToGoOn(const ReadDoubts& doubts) {
        if (!options_.goOn) {
            if (doubts.countGiven)
                throw UpgradeError(Failure::Damaged, "the table definition counts " +
                                                         std::to_string(*doubts.countGiven) +
                                                         " records, the data pages hold " +
                                                         std::to_string(doubts.recordsRead));
            // any() was true and no count differs, so at least one text doubt exists.
            throw UpgradeError(Failure::Damaged, "the text of record " +
                                                     std::to_string(doubts.texts.front().position) +
                                                     " is not as long as its field says");
        }
        if (!options_.goOn(doubts))
            throw UpgradeError(Failure::Cancelled, "not upgraded a file that did not add up");
        summary_.doubts = doubts;
    }

    [[noreturn]] static void mismatch(const std::string& what) {
        throw UpgradeError(Failure::Verify, what);
    }

    // Walks a fresh reading of the old file and the new file side by side, so it also notices an
    // old file that changed since the copy. Any difference throws, and the files are not put in
    // place.
    void verify() {
        JetReader again(recordFile_, options_.jet3CodePage);
        const std::int64_t total = again.recordCount();
        store::RecordFileReader back(temp_);
        JetRecord record;
        std::string title;
        std::string text;
        std::int64_t done = 0;
        report(Stage::Verifying, 0, total, true);
        while (again.next(record)) {
            checkCancel();
            ++done;
            if (!back.next(title, text))
                mismatch("the new file ends after " + std::to_string(done - 1) + " records");
            if (title != record.title)
                mismatch("the title of record " + std::to_string(done) + " differs");
            if (text != record.text)
                mismatch("the text of record " + std::to_string(done) + " differs");
            report(Stage::Verifying, done, total);
        }
        // A second reading that ends early passes the loop without a mismatch, for example 499
        // records after 500; only this comparison catches it.
        if (done != summary_.records)
            mismatch("the old file was read with " + std::to_string(summary_.records) +
                     " records the first time and " + std::to_string(done) + " the second");
        if (summary_.seedAdded) {
            if (!back.next(title, text) || title != store::kSeedTitle || text != store::SeedMemo())
                mismatch("the seed record is missing at the end of the new file");
        }
        // After the records and the seed, if one was added, the new file must be at its end.
        if (back.next(title, text))
            mismatch("the new file holds more records than the old one");
        // With 500 records and a seed the title copy must count 501.
        const std::int64_t expected = summary_.records + (summary_.seedAdded ? 1 : 0);
        if (back.titleCopyCount() != expected)
            mismatch("the new file's title copy counts " + std::to_string(back.titleCopyCount()) +
                     " records, not " + std::to_string(expected));
        report(Stage::Verifying, done, total, true);
    }

    // Gives the old file its second name: a hard link, which never replaces a
    // file that stands there and leaves the record file's name in place.
    void linkOldFile() {
        std::error_code ec;
        // Another program may take the name between the choice and the link. The link then fails,
        // the name is found taken, and the next pass chooses another.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::string name = OldFileName(recordFile_);
            fs::create_hard_link(toPath(recordFile_), toPath(name), ec);
            if (!ec) {
                oldLinked_ = name;
                return;
            }
            if (!taken(name))
                break; // no hard links here
        }
        oldLinked_.clear();
        if (!ec)
            throw UpgradeError(Failure::Rename, "no free name for the old file");
        // A file system without hard links: the old file is renamed, which
        // leaves the record file's name empty until the new file follows.
        const std::string name = OldFileName(recordFile_);
        // Unlike a hard link, a rename can replace a file that has the name, so it is looked at
        // once more.
        if (taken(name))
            throw UpgradeError(Failure::Rename, "the name for the old file is taken: " + name);
        fs::rename(toPath(recordFile_), toPath(name), ec);
        if (ec)
            throw UpgradeError(Failure::Rename, "cannot rename the old file: " + ec.message());
        // Tells cleanUp to rename the old file back, where a linked one only loses its second
        // name.
        oldRenamed_ = name;
    }

    void place() {
        report(Stage::Placing, 0, 2, true);
        linkOldFile();
        report(Stage::Placing, 1, 2, true);
        std::error_code ec;
        // Both names must still lead to the same file; otherwise the rename below would overwrite
        // a file that has no second name. An error in the comparison counts as a difference.
        if (!oldLinked_.empty() && !fs::equivalent(toPath(recordFile_), toPath(oldLinked_), ec))
            throw UpgradeError(Failure::Rename, "the record file was replaced meanwhile");
        // One step: the record file's name goes from the old file to the new.
        fs::rename(toPath(temp_), toPath(recordFile_), ec);
        if (ec)
            throw UpgradeError(Failure::Rename,
                               "cannot put the new file in place: " + ec.message());
        tempMade_ = false;
        summary_.oldFile = oldLinked_.empty() ? oldRenamed_ : oldLinked_;
        // Cleared once the new file is in place: if the last progress call throws, cleanUp must
        // neither remove the old file's only name nor rename it over the new file.
        oldLinked_.clear();
        oldRenamed_.clear();
        syncFolder(recordFile_);
        report(Stage::Placing, 2, 2, true);
    }

    // Undoes what was done, so that the old file stands as it stood.
    void cleanUp() noexcept {
        // Runs while an exception is handled, so it uses the calls that report errors through a
        // code, and ignores them.
        if (tempMade_) {
            removeQuietly(temp_);
            removeQuietly(temp_ + "-journal");
        }
        std::error_code ec;
        if (!oldLinked_.empty())
            fs::remove(toPath(oldLinked_), ec);
        if (!oldRenamed_.empty())
            fs::rename(toPath(oldRenamed_), toPath(recordFile_), ec);
    }

    std::string recordFile_;
    const UpgradeOptions& options_;
    std::string temp_;
    bool tempMade_ = false;
    std::string oldLinked_;
    std::string oldRenamed_;
    UpgradeSummary summary_;
};

} // namespace

std::string OldFileName(const std::string& recordFile) {
    std::string name = recordFile + ".jet";
    // With x.jet and x.2.jet taken, x becomes x.3.jet. The name is free only at the moment of
    // looking; nothing reserves it.
    for (int n = 2; taken(name); ++n)
        name = recordFile + "." + std::to_string(n) + ".jet";
    return name;
}

bool IsOldRecordFile(FileKind kind) {
    return kind == FileKind::Jet3 || kind == FileKind::Jet4;
}

UpgradeSummary UpgradeRecordFile(const std::string& recordFile, const UpgradeOptions& options) {
    return Run(recordFile, options).go();
}

} // namespace zembrel::upgrade
