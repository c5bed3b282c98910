#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Builds a complete record file from records that arrive one by one, as an
// import does: the file is created exactly as CreateRecordFile creates it (the
// table, the title copy with its triggers, the application id), then every
// record is appended in the order given, all in one immediate transaction with
// a rollback journal and full sync. Until commit returns, the file holds
// nothing but what CreateRecordFile put there; a builder that goes without
// committing removes its file again.
//
// Memory stays bounded: each record goes to the engine as it arrives.
//
// Errors: StoreError with the engine's number and text.
namespace zembrel::store {

struct BuiltFile {
    // Records appended by the caller.
    std::int64_t appended = 0;
    // True when the seed record was added at the end because none of the
    // appended records was titled kSeedTitle.
    bool seedAdded = false;
};

class RecordFileBuilder {
public:
    // Creates the file at `path`, where nothing may stand yet, and opens the
    // transaction that every append joins.
    explicit RecordFileBuilder(const std::string& path);
    ~RecordFileBuilder();
    RecordFileBuilder(const RecordFileBuilder&) = delete;
    RecordFileBuilder& operator=(const RecordFileBuilder&) = delete;

    // Appends a record. Titles of any length are kept: the records come from a
    // file that was already written, and nothing of them may be lost.
    void append(const std::string& title, const std::string& text);

    // Applies the seed-record rule of every start (the seed record is added at
    // the end when no record is titled kSeedTitle), commits and closes the
    // file. After a failure the file is removed.
    BuiltFile commit();

    // Rolls back, closes and removes the file (also what the destructor does
    // when commit was not reached).
    void abandon() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads a record file's records back one by one in table (rowid) order, to
// check a built file against its source. Read-only; a text or title that holds
// no value reads as empty.
class RecordFileReader {
public:
    explicit RecordFileReader(const std::string& path);
    ~RecordFileReader();
    RecordFileReader(const RecordFileReader&) = delete;
    RecordFileReader& operator=(const RecordFileReader&) = delete;

    // The next record, or false after the last.
    bool next(std::string& title, std::string& text);

    // The record count that the title copy keeps.
    std::int64_t titleCopyCount();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zembrel::store
