#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Reads the record table of a Jet 3 or Jet 4 database through libmdb, one
// record at a time, in the order in which a Jet dynaset yields them: data page
// by data page as the table's usage map lists them, and within a page in row
// order. Memory stays bounded by one record.
//
// The texts are read from the raw field bytes and decoded here (jet_text.h), so
// that Jet 4 characters beyond the BMP survive and Jet 3 texts are read in
// their code page; long texts are followed through their LVAL pages in full.
// What cannot be followed (a text pointer past the file or to a page that is
// no text page, a chain of text pages that loops) throws
// UpgradeError(Damaged). What can be read but does not add up (a record count
// that differs from the table definition's, a text length that differs from
// the bytes found) is read as found and noted among the doubts, for the
// caller to ask about: the same file always reads the same way.
namespace zembrel::upgrade {

struct JetRecord {
    std::string title; // UTF-8; a field without value reads as empty
    std::string text;  // UTF-8; a NULL memo reads as empty
};

// A text whose length, as its field gives it, differs from the bytes found.
struct TextLengthDoubt {
    std::int64_t position = 0; // 1 for the first record read
    std::string title;
    std::int64_t lengthGiven = 0;
    std::int64_t bytesFound = 0;
};

// What did not add up in a reading, known once the last record is read.
struct ReadDoubts {
    // The table definition's record count, when the pages held another.
    std::optional<std::int64_t> countGiven;
    std::int64_t recordsRead = 0;
    // The first kMaxDoubtsListed, and how many there were.
    std::vector<TextLengthDoubt> texts;
    std::int64_t textCount = 0;

    bool any() const { return countGiven || textCount > 0; }
};

inline constexpr std::size_t kMaxDoubtsListed = 20;

class JetReader {
public:
    // Opens table Zembrel of the database at `path` (UTF-8). `jet3CodePage`
    // names the code page of Jet 3 texts. Throws UpgradeError.
    JetReader(const std::string& path, const char* jet3CodePage);
    ~JetReader();
    JetReader(const JetReader&) = delete;
    JetReader& operator=(const JetReader&) = delete;

    bool isJet3() const;

    // The number of records as the table definition keeps it.
    std::int64_t recordCount() const;

    // Reads the next record; false after the last. Throws UpgradeError.
    bool next(JetRecord& record);

    // Characters that could not be decoded so far (each became U+FFFD).
    std::int64_t replacedCharacters() const;

    // What did not add up so far; complete once next() returned false.
    const ReadDoubts& doubts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zembrel::upgrade
