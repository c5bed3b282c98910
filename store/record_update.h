#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zembrel::store {

// One record's two fields as they are stored now.
struct StoredRecord {
    std::string title;
    std::string text;
};

// The title and text of the record with this identity, or nothing when there is
// no such record (any more). A field that holds no value reads as empty.
std::optional<StoredRecord> ReadRecord(const std::string& path, const std::string& tableName,
                                       std::int64_t rowid);

// Replaces the title and text of the record with this identity, in place: it
// keeps its rowid and so its place in table order. Only while the record still
// holds exactly `expectedTitle` and `expectedText` (what the caller read; a text
// that holds no value counts as empty) is anything written; returns false, and
// writes nothing, when the record is gone or was changed meanwhile. One
// immediate transaction. The new title may hold at most kMaxTitleLength
// characters, else InvalidRecord before anything is read.
bool UpdateRecord(const std::string& path, const std::string& tableName, std::int64_t rowid,
                  const std::string& expectedTitle, const std::string& expectedText,
                  const std::string& newTitle, const std::string& newText);

} // namespace zembrel::store
