#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// A writer of minimal Jet 3 databases, for tests and benchmarks only: a file
// as the program on Windows kept it, with the one table Zembrel of a text field
// 程序名称 (100) and a memo field 附注, no index, the texts in an 8-bit code page
// (GBK by default) and the header declaring the locale that the program's
// CreateDatabase gives (code page 1252), whatever the texts really are.
//
// The layout follows the Jet 3 format as mdbtools documents it (HACKING.md):
// page 0 the database definition page (its header RC4-masked), the catalog
// MSysObjects with its definition on page 2, then the table definition, the
// usage maps, and the data and LVAL pages in the order the records come.
// Memos are stored in all three forms: short ones inline, longer ones in one
// LVAL row, the longest across LVAL pages. Records are streamed to the file: a
// writer holds two pages at a time, whatever the number of records.
//
// Limits of the writer (it throws std::length_error past them): a row of at
// most 255 bytes, so that no row needs a jump table (a title of up to about 115
// Chinese characters).
namespace zembrel::testing {

class Jet3Writer {
public:
    // Creates the file at `path`; `codePage` is an iconv name.
    explicit Jet3Writer(const std::string& path, const char* codePage = "GBK");
    ~Jet3Writer();
    Jet3Writer(const Jet3Writer&) = delete;
    Jet3Writer& operator=(const Jet3Writer&) = delete;

    // Appends a record; texts in UTF-8, no text for a NULL memo.
    void add(const std::string& title, const std::optional<std::string>& text);

    // Writes the catalog, the table definition and the maps, and closes the
    // file. Throws std::runtime_error when writing fails.
    void finish();

    // The page size of Jet 3.
    static constexpr int kPageSize = 2048;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zembrel::testing
