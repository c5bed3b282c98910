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

// Titles hold at most this many characters (Unicode code points).
inline constexpr int kMaxTitleLength = 100;

// Throws InvalidRecord, before anything is written, when a title holds more
// than kMaxTitleLength characters. Every kind of library checks this first.
void RequireTitleLength(std::string_view title);

} // namespace zembrel::store
