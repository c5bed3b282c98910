#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Reads the record table of a Jet 3 or Jet 4 database through libmdb, one
// record at a time, in the order in which a Jet dynaset yields them: data page
// by data page as the table's usage map lists them, and within a page in row
// order. Memory stays bounded by one record.
//
// The texts are read from the raw field bytes and decoded here (jet_text.h), so
// that Jet 4 characters beyond the BMP survive and Jet 3 texts are read in
// their code page; long texts are followed through their LVAL pages in full.
// Anything that does not add up (a record count that differs from the table
// definition's, a text pointer to a page that is no text page, a text length
// that differs from the bytes found) throws UpgradeError(Damaged): a file that
// is read at all is read completely.
namespace zembrel::upgrade {

struct JetRecord {
    std::string title; // UTF-8; a field without value reads as empty
    std::string text;  // UTF-8; a NULL memo reads as empty
};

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

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zembrel::upgrade
