#include "search.h"

#include "schema.h"
#include "store_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace zembrel::store {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Both fields, or one, of the records after a rowid, or up to and including it.
constexpr const char* kAfterBoth =
    R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" WHERE rowid > ? ORDER BY rowid)";
constexpr const char* kUpToBoth =
    R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" WHERE rowid <= ? ORDER BY rowid)";
constexpr const char* kAfterTitles =
    R"(SELECT rowid, "程序名称" FROM "Zembrel" WHERE rowid > ? ORDER BY rowid)";
constexpr const char* kUpToTitles =
    R"(SELECT rowid, "程序名称" FROM "Zembrel" WHERE rowid <= ? ORDER BY rowid)";
constexpr const char* kAfterTexts =
    R"(SELECT rowid, "附注" FROM "Zembrel" WHERE rowid > ? ORDER BY rowid)";
constexpr const char* kUpToTexts =
    R"(SELECT rowid, "附注" FROM "Zembrel" WHERE rowid <= ? ORDER BY rowid)";

// Bytes at which folding may change something: ASCII capitals, CR, and the
// lead bytes of U+00C0-U+00DE (C3), U+2028/U+2029 (E2) and U+FF01-U+FF5E (EF).
constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> special{};
    for (int c = 'A'; c <= 'Z'; ++c)
        special[static_cast<size_t>(c)] = true;
    special['\r'] = true;
    special[0xC3] = true;
    special[0xE2] = true;
    special[0xEF] = true;
    return special;
}();

bool isSpecial(char c) {
    return kSpecial[static_cast<unsigned char>(c)];
}

std::size_t firstSpecial(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (isSpecial(text[i]))
            return i;
    return std::string_view::npos;
}

unsigned char byteAt(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

} // namespace

void AppendFolded(std::string_view utf8, std::string& out) {
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        // Copy the run that folding leaves alone in one piece.
        std::size_t run = i;
        while (run < n && !isSpecial(utf8[run]))
            ++run;
        out.append(utf8.data() + i, run - i);
        i = run;
        if (i >= n)
            break;
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + ('a' - 'A'));
            i += 1;
        } else if (c == '\r') {
            out += '\n';
            i += byteAt(utf8, i + 1) == '\n' ? 2 : 1;
        } else if (c == 0xC3 && byteAt(utf8, i + 1) >= 0x80 && byteAt(utf8, i + 1) <= 0x9E &&
                   byteAt(utf8, i + 1) != 0x97) {
            // U+00C0-U+00DE but U+00D7: the small letter is 0x20 further on.
            out += static_cast<char>(0xC3);
            out += static_cast<char>(byteAt(utf8, i + 1) + 0x20);
            i += 2;
        } else if (c == 0xE2 && byteAt(utf8, i + 1) == 0x80 &&
                   (byteAt(utf8, i + 2) == 0xA8 || byteAt(utf8, i + 2) == 0xA9)) {
            out += '\n';
            i += 3;
        } else if (c == 0xEF && (byteAt(utf8, i + 1) == 0xBC || byteAt(utf8, i + 1) == 0xBD) &&
                   byteAt(utf8, i + 2) >= 0x80 && byteAt(utf8, i + 2) <= 0xBF) {
            // EF BC 81 .. EF BD 9E is U+FF01-U+FF5E.
            const unsigned cp =
                0xF000u | ((byteAt(utf8, i + 1) & 0x3Fu) << 6) | (byteAt(utf8, i + 2) & 0x3Fu);
            if (cp >= 0xFF01 && cp <= 0xFF5E) {
                unsigned char ascii = static_cast<unsigned char>(cp - 0xFEE0);
                if (ascii >= 'A' && ascii <= 'Z')
                    ascii = static_cast<unsigned char>(ascii + ('a' - 'A'));
                out += static_cast<char>(ascii);
            } else {
                out.append(utf8.data() + i, 3);
            }
            i += 3;
        } else {
            out += static_cast<char>(c);
            i += 1;
        }
    }
}

std::string FoldForSearch(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    AppendFolded(utf8, out);
    return out;
}

TextMatcher::TextMatcher(std::string_view query) : folded_(FoldForSearch(query)) {
    // Folding only ever produces printable ASCII, LF and Latin-1 small letters
    // (lead byte C3). A query holding none of them matches a text exactly
    // where it matches the text's folded form, so the text need not be folded.
    // Otherwise its longest run of characters that folding never produces
    // must stand in the text as it is: a cheap test before folding the text.
    needsFolding_ = false;
    std::size_t runStart = 0;
    std::size_t i = 0;
    const auto endRun = [&](std::size_t end) {
        if (end - runStart > prefilter_.size())
            prefilter_ = folded_.substr(runStart, end - runStart);
    };
    while (i < folded_.size()) {
        const auto byte = static_cast<unsigned char>(folded_[i]);
        std::size_t length = 1;
        if (byte >= 0xF0)
            length = 4;
        else if (byte >= 0xE0)
            length = 3;
        else if (byte >= 0xC0)
            length = 2;
        length = std::min(length, folded_.size() - i);
        if ((byte >= 0x21 && byte <= 0x7E) || byte == '\n' || byte == 0xC3) {
            needsFolding_ = true;
            endRun(i);
            runStart = i + length;
        }
        i += length;
    }
    endRun(folded_.size());
}

bool TextMatcher::matches(std::string_view text) const {
    // Folding never lengthens a text.
    if (folded_.empty() || text.size() < folded_.size())
        return false;
    if (needsFolding_ && !prefilter_.empty() &&
        !::memmem(text.data(), text.size(), prefilter_.data(), prefilter_.size()))
        return false;
    std::string_view haystack = text;
    const std::size_t special = needsFolding_ ? firstSpecial(text) : std::string_view::npos;
    if (special != std::string_view::npos) {
        scratch_.assign(text.data(), special);
        AppendFolded(text.substr(special), scratch_);
        haystack = scratch_;
    }
    return ::memmem(haystack.data(), haystack.size(), folded_.data(), folded_.size()) != nullptr;
}

std::optional<std::int64_t> FindRecord(const std::string& path, const std::string& tableName,
                                       std::string_view query, SearchFields fields,
                                       std::int64_t afterRowid,
                                       const std::function<bool(std::int64_t)>& accept) {
    if (tableName != kTableName)
        throw StoreError(SQLITE_ERROR, "no such table: " + tableName);
    const TextMatcher matcher(query);
    if (matcher.empty())
        return std::nullopt;
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLITE_OPEN_URI, kBusyTimeoutMs);
        sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        const char* after = fields == SearchFields::Both     ? kAfterBoth
                            : fields == SearchFields::Titles ? kAfterTitles
                                                             : kAfterTexts;
        const char* upTo = fields == SearchFields::Both     ? kUpToBoth
                           : fields == SearchFields::Titles ? kUpToTitles
                                                            : kUpToTexts;
        const int columns = fields == SearchFields::Both ? 2 : 1;
        // Reading through a mapping of the file spares a copy of every page.
        db.exec("PRAGMA mmap_size = 17179869184");
        // One read transaction for both passes: the wrap sees the same file.
        db.exec("BEGIN");
        for (const char* sql : {after, upTo}) {
            SQLite::Statement scan(db, sql);
            scan.bind(1, afterRowid);
            while (scan.executeStep()) {
                bool hit = false;
                for (int column = 1; column <= columns && !hit; ++column) {
                    const SQLite::Column field = scan.getColumn(column);
                    const char* text = static_cast<const char*>(field.getBlob());
                    hit = text && matcher.matches(std::string_view(
                                      text, static_cast<std::size_t>(field.getBytes())));
                }
                if (!hit)
                    continue;
                const std::int64_t rowid = scan.getColumn(0).getInt64();
                if (!accept || accept(rowid)) {
                    db.exec("COMMIT");
                    return rowid;
                }
            }
        }
        db.exec("COMMIT");
        return std::nullopt;
    } catch (const SQLite::Exception& e) {
        throw StoreError(e.getErrorCode() == -1 ? SQLITE_ERROR : e.getErrorCode(), e.what());
    }
}

} // namespace zembrel::store
