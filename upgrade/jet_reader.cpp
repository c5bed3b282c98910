/*
 * Reads titles and texts from one table of a Jet 3 or Jet 4 database through libmdb, checking page
 * numbers and field positions against the file's size and page bounds. The constructor opens the
 * file, sets the converter for names, checks the catalog and the table and picks two columns.
 * After that, next fetches a row at a time, State locates the bytes of both fields, following
 * pointers to other pages for long texts, and decodes them to UTF-8. Damaged structure throws
 * UpgradeError, while replaced characters and differing text lengths are counted and reading goes
 * on.
 */
#include "upgrade/jet_reader.h"

#include "upgrade/jet_text.h"
#include "upgrade/upgrade_error.h"

#include <mdbtools.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace zembrel::upgrade {
namespace {

constexpr const char* kTable = "Zembrel";
constexpr const char* kTitleField = "程序名称";
constexpr const char* kTextField = "附注";

// The memo field's 12-byte head: length and kind in one 32-bit word, then the
// pointer (row in the low byte, page above it) to the first LVAL row.
constexpr int kMemoHead = 12;
// The top two bits give the kind and the low 30 the length: 0x40000123 is a text in one row of
// 0x123 = 291 bytes. Both bits clear means a chain of rows.
constexpr std::uint32_t kMemoInline = 0x80000000;
constexpr std::uint32_t kMemoOneRow = 0x40000000;
constexpr std::uint32_t kMemoKindMask = 0xC0000000;
constexpr std::uint32_t kMemoLengthMask = 0x3FFFFFFF;

// Put together byte by byte, so `p` needs no alignment and the byte order of the machine plays no
// part.
std::uint32_t u32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
unsigned u16(const unsigned char* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

[[noreturn]] void damaged(const std::string& what) {
    throw UpgradeError(Failure::Damaged, what);
}

// libmdb follows a table's usage map without checks of its own (and ends the
// process when a map page is cut off), so the map is checked first: of a known
// kind, and every map page it names within the file.
void checkUsageMap(const MdbTableDef* table, std::int64_t pages, const char* what) {
    const auto* map = static_cast<const unsigned char*>(table->usage_map);
    const std::size_t size = table->map_sz;
    if (!map || size < 1)
        damaged(std::string("the usage map of ") + what + " is missing");
    switch (map[0]) {
    // Kind 0 carries its bitmap in place after a 4-byte page number, so it needs five bytes and
    // names no separate map page.
    case 0:
        if (size < 5)
            damaged(std::string("the usage map of ") + what + " is cut short");
        return;
    case 1:
        // Kind 1 is a list of 4-byte page numbers after the kind byte. A zero names no page and is
        // passed over; in a file of 100 pages the highest number accepted is 99.
        for (std::size_t at = 1; at + 4 <= size; at += 4) {
            const std::uint32_t page = u32(map + at);
            if (page != 0 && page >= static_cast<std::uint64_t>(pages))
                damaged(std::string("the usage map of ") + what +
                        " points past the end of the file (page " + std::to_string(page) + ")");
        }
        return;
    default:
        damaged(std::string("the usage map of ") + what + " is of an unknown kind");
    }
}

// Splits a pointer for messages: 0x1203 becomes "page 18 row 3".
std::string pageName(std::uint32_t pgRow) {
    return "page " + std::to_string(pgRow >> 8) + " row " + std::to_string(pgRow & 0xFF);
}

} // namespace

// Owns the libmdb handle and the table definition. `title` and `text` point at columns inside
// `table` and are not freed on their own.
struct JetReader::State {
    MdbHandle* mdb = nullptr;
    MdbTableDef* table = nullptr;
    MdbColumn* title = nullptr;
    MdbColumn* text = nullptr;
    std::int64_t pages = 0;
    std::int64_t read = 0;
    std::int64_t replaced = 0;
    bool finished = false;
    std::optional<CodePageDecoder> jet3;
    std::string memo;
    ReadDoubts doubts;
    // The length the current record's text field gives, when the bytes found
    // differ from it.
    std::optional<std::uint32_t> memoLengthGiven;

    // The table goes before the handle it refers to. The constructor's body runs with this object
    // already built, so a throw there still releases whatever was opened.
    ~State() {
        if (table)
            mdb_free_tabledef(table);
        if (mdb)
            mdb_close(mdb);
    }

    bool jet3Format() const { return IS_JET3(mdb); }
    int pageSize() const { return static_cast<int>(mdb->fmt->pg_size); }

    std::string decode(std::string_view bytes) {
        // The code page decoder exists for Jet 3 files alone, so its presence chooses the branch.
        // The replaced count adds up titles and texts over the whole run.
        DecodedText decoded = jet3 ? jet3->decode(bytes) : DecodeJet4Text(bytes);
        replaced += static_cast<std::int64_t>(decoded.replaced);
        return std::move(decoded.utf8);
    }

    // The bytes of one LVAL row; `pgRow` as the pointers give it.
    std::string_view lvalRow(std::uint32_t pgRow, const std::string& field) {
        const std::uint32_t page = pgRow >> 8;
        if (page == 0 || page >= static_cast<std::uint32_t>(pages))
            damaged("the text of a record points past the end of the file (" + pageName(pgRow) +
                    ", field " + field + ")");
        void* buffer = nullptr;
        int offset = 0;
        size_t length = 0;
        // The page is read into libmdb's alternate buffer, which leaves the record's own page in
        // pg_buf alone. The next call reuses that buffer, so the view returned below must be used
        // or copied before then.
        if (mdb_find_pg_row(mdb, static_cast<int>(pgRow), &buffer, &offset, &length) != 0)
            damaged("the text of a record cannot be found (" + pageName(pgRow) + ")");
        const auto* pg = static_cast<const unsigned char*>(buffer);
        // A text page is a data page with the letters LVAL at byte 4. Without this test a wrong
        // pointer into an ordinary data page would pass its bytes off as text.
        if (pg[0] != MDB_PAGE_DATA || std::memcmp(pg + 4, "LVAL", 4) != 0)
            damaged("the text of a record points to a page that holds no text (" + pageName(pgRow) +
                    ")");
        // The row count stands in the page itself, so it can be checked only once the page is
        // loaded. With 5 rows, numbers 0 to 4 pass.
        const unsigned rows = u16(pg + mdb->fmt->row_count_offset);
        if ((pgRow & 0xFF) >= rows)
            damaged("the text of a record points to a row that is not there (" + pageName(pgRow) +
                    ")");
        // The sign is tested first, because a negative offset would turn into a huge number in the
        // cast.
        if (offset < 0 ||
            static_cast<std::size_t>(offset) + length > static_cast<std::size_t>(pageSize()))
            damaged("the text of a record lies outside its page (" + pageName(pgRow) + ")");
        return {reinterpret_cast<const char*>(pg) + offset, length};
    }

    // The bytes of a memo field whose head starts at `start` in the data page.
    std::string_view memoBytes(int start, int length) {
        // The head is read below without further checks, so its 12 bytes must be there and the
        // field must lie within the page.
        if (length < kMemoHead)
            damaged("a text field is shorter than its head");
        if (start < 0 || start + length > pageSize())
            damaged("a text field lies outside its page");
        const unsigned char* head = mdb->pg_buf + start;
        const std::uint32_t word = u32(head);
        const std::uint32_t size = word & kMemoLengthMask;
        const std::uint32_t first = u32(head + 4);
        // An inline text is returned as a view into pg_buf, the other kinds as a view into `memo`.
        // Either holds only until the next row or text is read, so next decodes it first.
        switch (word & kMemoKindMask) {
        case kMemoInline: {
            // What the field really holds decides, not the length in the head: a field of 40 bytes
            // gives 28 bytes of text, and a different stated length is merely noted.
            const auto found = static_cast<std::uint32_t>(length - kMemoHead);
            noteLength(size, found);
            return {reinterpret_cast<const char*>(head) + kMemoHead, found};
        }
        case kMemoOneRow: {
            const std::string_view row = lvalRow(first, kTextField);
            noteLength(size, row.size());
            // Copied, since the row lies in a page buffer that libmdb reuses.
            memo.assign(row);
            return memo;
        }
        case 0: {
            memo.clear();
            std::uint32_t pgRow = first;
            // Each piece once: a chain that comes back to a piece runs in a
            // circle, and the text is never longer than the file.
            std::unordered_set<std::uint32_t> seen;
            // Each piece starts with the 4-byte pointer to the next, and 0 ends the chain. Pieces
            // of 2004 and 504 bytes give a text of 2000 + 500 = 2500 bytes; a first pointer of 0
            // gives an empty text.
            while (pgRow != 0) {
                if (!seen.insert(pgRow).second)
                    damaged("the pieces of a long text run in a circle (" + pageName(pgRow) + ")");
                const std::string_view row = lvalRow(pgRow, kTextField);
                if (row.size() < 4)
                    damaged("a piece of a long text is too short (" + pageName(pgRow) + ")");
                // Both the pointer and the bytes are taken from `row` before the next lvalRow call
                // overwrites the buffer behind it.
                const std::uint32_t nextRow =
                    u32(reinterpret_cast<const unsigned char*>(row.data()));
                memo.append(row.substr(4));
                pgRow = nextRow;
            }
            noteLength(size, memo.size());
            return memo;
        }
        default:
            damaged("a text field of an unknown kind");
        }
    }

    // A length that differs is not treated as damage: it is kept for next, which clears it before
    // each record and lists it among the doubts.
    void noteLength(std::uint32_t given, std::size_t found) {
        if (given != found)
            memoLengthGiven = given;
    }

    std::string_view fieldBytes(const MdbColumn* column) const {
        const int start = column->cur_value_start;
        const int length = column->cur_value_len;
        // A field without a value gives an empty view, before its start is looked at.
        if (length <= 0)
            return {};
        if (start < 0 || start + length > pageSize())
            damaged("a field lies outside its page");
        return {reinterpret_cast<const char*>(mdb->pg_buf) + start,
                static_cast<std::size_t>(length)};
    }
};

JetReader::JetReader(const std::string& path, const char* jet3CodePage)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!s.mdb)
        throw UpgradeError(Failure::Unreadable, "libmdb cannot open the file");
    // Only these two formats go on, because the text decoding below knows no others.
    if (s.mdb->f->jet_version != MDB_VER_JET3 && s.mdb->f->jet_version != MDB_VER_JET4)
        throw UpgradeError(Failure::NotJet, "the file is in a newer Access format");
    if (s.mdb->f->db_key != 0)
        throw UpgradeError(Failure::Unreadable, "the file is encrypted");

    // Names are decoded by libmdb's converter: give it the same code page as
    // the texts (Jet 3), and UTF-16 instead of UCS-2 (Jet 4).
    iconv_t names = iconv_open("UTF-8", s.jet3Format() ? jet3CodePage : "UTF-16LE");
    // iconv reports a failure as the handle (iconv_t)-1.
    if (names == reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr)
        throw UpgradeError(Failure::Unreadable,
                           std::string("no converter for the code page ") + jet3CodePage);
    // The converter set up by mdb_open is closed before it is replaced, or it would leak. From
    // here on `names` belongs to the handle. This must come before the catalog and columns are
    // read, as their names pass through it.
    if (s.mdb->iconv_in != reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr)
        iconv_close(s.mdb->iconv_in);
    s.mdb->iconv_in = names;
    if (s.jet3Format())
        s.jet3.emplace(jet3CodePage);

    std::error_code ec;
    const auto bytes =
        std::filesystem::file_size(std::filesystem::path(std::u8string_view(
                                       reinterpret_cast<const char8_t*>(path.data()), path.size())),
                                   ec);
    if (ec)
        throw UpgradeError(Failure::Unreadable, ec.message());
    // A whole number of pages is required, so that a page number below `pages` is known to lie
    // fully in the file: 409600 bytes in pages of 4096 make 100 pages, numbered 0 to 99.
    if (bytes % static_cast<std::uintmax_t>(s.pageSize()) != 0)
        damaged("the file ends within a page (" + std::to_string(bytes) + " bytes)");
    s.pages = static_cast<std::int64_t>(bytes / static_cast<std::uintmax_t>(s.pageSize()));

    // The catalog's own definition, as mdb_read_catalog reads it.
    MdbCatalogEntry objects{};
    // Built by hand so that the catalog's usage map can be checked before mdb_read_catalog follows
    // it.
    objects.mdb = s.mdb;
    objects.object_type = MDB_TABLE;
    objects.table_pg = 2;
    std::strcpy(objects.object_name, "MSysObjects");
    MdbTableDef* catalog = mdb_read_table(&objects);
    if (!catalog)
        damaged("the definition of the catalog cannot be read");
    // State does not own this definition, so it has to be freed here when the check throws.
    try {
        checkUsageMap(catalog, s.pages, "the catalog");
    } catch (...) {
        mdb_free_tabledef(catalog);
        throw;
    }
    mdb_free_tabledef(catalog);

    if (!mdb_read_catalog(s.mdb, MDB_TABLE))
        throw UpgradeError(Failure::Unreadable, "libmdb cannot read the catalog");
    MdbCatalogEntry* entry = nullptr;
    // The first table whose name matches wins, upper and lower case of ASCII letters being taken
    // as equal.
    for (guint i = 0; i < s.mdb->num_catalog; ++i) {
        auto* candidate = static_cast<MdbCatalogEntry*>(g_ptr_array_index(s.mdb->catalog, i));
        if (candidate->object_type == MDB_TABLE &&
            g_ascii_strcasecmp(candidate->object_name, kTable) == 0) {
            entry = candidate;
            break;
        }
    }
    if (!entry)
        throw UpgradeError(Failure::NoTable, "no table Zembrel");
    if (entry->table_pg == 0 || static_cast<std::int64_t>(entry->table_pg) >= s.pages)
        damaged("the catalog points past the end of the file");
    // Stored in State at once, so that the destructor frees it if a later check throws.
    s.table = mdb_read_table(entry);
    if (!s.table || !mdb_read_columns(s.table))
        damaged("the definition of table Zembrel cannot be read");
    // Must come before the first row is fetched, since fetching follows this map.
    checkUsageMap(s.table, s.pages, "table Zembrel");

    // The first column of each type and the number of them are kept for the fallback below, which
    // applies when the names do not match.
    MdbColumn* firstText = nullptr;
    MdbColumn* firstMemo = nullptr;
    int texts = 0;
    int memos = 0;
    for (guint i = 0; i < s.table->num_cols; ++i) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(s.table->columns, i));
        if (column->col_type == MDB_TEXT) {
            ++texts;
            firstText = firstText ? firstText : column;
            if (std::strcmp(column->name, kTitleField) == 0)
                s.title = column;
        } else if (column->col_type == MDB_MEMO) {
            ++memos;
            firstMemo = firstMemo ? firstMemo : column;
            if (std::strcmp(column->name, kTextField) == 0)
                s.text = column;
        }
    }
    // Field names written in another code page than the one assumed do not
    // match; a table of exactly one text and one memo field is still ours.
    if ((!s.title || !s.text) && texts == 1 && memos == 1) {
        // Both are set even if one name had matched: with a single column of each type, the
        // matched one is the same column.
        s.title = firstText;
        s.text = firstMemo;
    }
    if (!s.title || !s.text)
        throw UpgradeError(Failure::NoFields,
                           "table Zembrel lacks the text field 程序名称 or the memo field 附注");
    mdb_rewind_table(s.table);
}

JetReader::~JetReader() = default;

bool JetReader::isJet3() const {
    return state_->jet3Format();
}

// This is the number stored in the table definition, which can differ from the rows that next
// finds.
std::int64_t JetReader::recordCount() const {
    return state_->table->num_rows;
}

std::int64_t JetReader::replacedCharacters() const {
    return state_->replaced;
}

const ReadDoubts& JetReader::doubts() const {
    return state_->doubts;
}

bool JetReader::next(JetRecord& record) {
    State& s = *state_;
    if (s.finished)
        return false;
    // The end of the rows completes the doubts: the number read is stored, and the table's own
    // count too if it differs. Both are therefore missing until next has returned false.
    // `finished` keeps later calls from fetching again.
    if (!mdb_fetch_row(s.table)) {
        s.finished = true;
        s.doubts.recordsRead = s.read;
        if (s.read != recordCount())
            s.doubts.countGiven = recordCount();
        return false;
    }
    ++s.read;
    // libmdb's count of rows is that of the table definition; a table with
    // no end to its rows is not followed past every row the file can hold.
    if (s.read > s.pages * 256)
        damaged("the data pages hold more records than the file can");
    record.title = s.decode(s.fieldBytes(s.title));
    const int memoLength = s.text->cur_value_len;
    s.memoLengthGiven.reset();
    // An empty field has no head, and memoBytes would refuse it as damaged, so length 0 is handled
    // here.
    const std::string_view memo =
        memoLength == 0 ? std::string_view() : s.memoBytes(s.text->cur_value_start, memoLength);
    if (s.memoLengthGiven) {
        // The list stops growing at kMaxDoubtsListed while textCount goes on, so the total stays
        // right. Both lengths are in stored bytes, before decoding to UTF-8.
        if (s.doubts.texts.size() < kMaxDoubtsListed)
            s.doubts.texts.push_back(
                {s.read, record.title, *s.memoLengthGiven, static_cast<std::int64_t>(memo.size())});
        ++s.doubts.textCount;
    }
    record.text = memo.empty() ? std::string() : s.decode(memo);
    return true;
}

} // namespace zembrel::upgrade
