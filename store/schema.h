#pragma once

#include <string>
#include <string_view>

// The record file's fixed names. The file is an SQLite 3 database with one
// record table of two text columns, "程序名称" (the title) and "附注" (the
// text), named as they are in the statements that use them; the table has no
// key and no index, and its order is rowid order, so records added by any tool
// join the end. Files this program creates also carry a narrow copy of the
// titles kept by triggers (title_index.h); files made by other tools are used
// as they are.
namespace zembrel::store {

inline constexpr const char* kFileName = "DuVidazo.mdb";
inline constexpr const char* kTableName = "Zembrel";

// The seed record's title. The seed record is created with the file, re-added
// when missing and can never be deleted.
inline constexpr const char* kSeedTitle = "关于本软件";

// The page size of the files this program creates. A record of about 2 KB
// takes a 4 KB page of its own, so the engine's default would make the file
// twice the text it holds; pages of 32 KB hold such records fifteen to a
// page, and hold the find index's lists of pieces found in most records
// (4 KB bitmaps for a build's 32,768 records) without overflow pages. Files
// that exist keep their page size until they are compacted.
inline constexpr int kPageSize = 32768;

// Titles hold at most this many characters (Unicode code points).
inline constexpr int kMaxTitleLength = 100;

// Throws InvalidRecord, before anything is written, when a title holds more
// than kMaxTitleLength characters. Every kind of library checks this first.
void RequireTitleLength(std::string_view title);

} // namespace zembrel::store
