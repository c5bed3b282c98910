/*
 * Builds a Jet 3 database page by page, converting UTF-8 records to the chosen code page and
 * packing them into rows. add() puts long memos on the open LVAL page, then the row on the open
 * data page; both draw page numbers from the counter in State, and a page goes to disk once the
 * next row does not fit or finish() is called. The catalog, definitions and maps depend on the
 * final record count and page list, so finish() writes them last, into pages 0 to 5 that the
 * counter skips. Without finish() the file has rows but no catalog.
 */
#include "jet3_writer.h"

#include <array>
#include <cstring>
#include <iconv.h>
#include <stdexcept>
#include <vector>

namespace zembrel::testing {
namespace {

using Bytes = std::vector<unsigned char>;
constexpr int kPage = Jet3Writer::kPageSize;

// The fixed pages.
constexpr std::uint32_t kCatalogDefinition = 2;
constexpr std::uint32_t kCatalogData = 3;
constexpr std::uint32_t kTableDefinition = 4;
constexpr std::uint32_t kMapsPage = 5;
// Numbering of data, LVAL and map pages starts here; the pages below have fixed places that
// finish() fills in.
constexpr std::uint32_t kFirstFreePage = 6;

// Offsets on data and LVAL pages.
constexpr int kRowCount = 8;
constexpr int kRowOffsets = 10;
// Row numbers have to fit the low 8 bits of a pointer(), so a page of tiny rows closes at this
// count even with bytes to spare.
constexpr int kMaxRowsPerPage = 255;

// Column types and flags.
constexpr unsigned char kLongInt = 0x04;
constexpr unsigned char kInt = 0x03;
constexpr unsigned char kText = 0x0A;
constexpr unsigned char kOle = 0x0B;
constexpr unsigned char kMemo = 0x0C;
constexpr unsigned char kFixed = 0x01;
constexpr unsigned char kUpdatable = 0x02;

// Memo kinds in the high bits of the length word.
constexpr std::uint32_t kInline = 0x80000000;
constexpr std::uint32_t kOneRow = 0x40000000;
constexpr std::size_t kInlineUpTo = 64;

// A type 1 usage map page maps this many pages.
constexpr std::uint32_t kPagesPerMapPage = (kPage - 4) * 8;
// A type 0 usage map of this many bitmap bytes (after its 5-byte head).
constexpr int kType0MapBytes = 128;

// Stores the low byte first whatever the host's byte order, so 0x0409 becomes 09 04. Bits above
// the 16th are dropped.
void put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void append32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void append16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// XORs the data in place with the key stream, so a second run with the same key restores it.
// keyLength must be above 0, since it is a divisor.
void rc4(const unsigned char* key, int keyLength, unsigned char* data, int length) {
    std::array<unsigned char, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLength]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

// Rows fill the page from its end downwards while their 2-byte offsets grow upwards from byte 10;
// the free space is the gap between the two. `rows` and `top` mirror what is in `bytes`, so rows
// must go in through addRow().
struct Page {
    std::array<unsigned char, kPage> bytes{};
    std::uint32_t number = 0;
    int rows = 0;
    int top = kPage; // the lowest byte a row uses

    // Room for one more row of `length` bytes and its offset entry.
    bool fits(std::size_t length) const {
        return rows < kMaxRowsPerPage &&
               static_cast<int>(length) <= top - (kRowOffsets + 2 * (rows + 1));
    }
    // The bytes one more row could take after its own offset entry is paid for: 2036 on an empty
    // page. It can turn negative on a full page, so call fits() before relying on it.
    int room() const { return top - (kRowOffsets + 2 * (rows + 1)); }

    // Checks nothing: the caller must know that the row fits. A first row of 26 bytes lands at
    // 2022, its offset goes to byte 10, and the free space becomes 2022 - 12 = 2010. The result is
    // the row's number for pointer().
    int addRow(const unsigned char* data, std::size_t length) {
        top -= static_cast<int>(length);
        std::memcpy(bytes.data() + top, data, length);
        put16(bytes.data() + kRowOffsets + std::ptrdiff_t{2} * rows, static_cast<unsigned>(top));
        ++rows;
        put16(bytes.data() + kRowCount, static_cast<unsigned>(rows));
        put16(bytes.data() + 2, static_cast<unsigned>(top - (kRowOffsets + 2 * rows)));
        return rows - 1;
    }
};

// Resets the page in memory, so the old content must have been written before. `owner` is the
// definition page of the table the rows belong to; LVAL pages carry their mark in its place.
void startPage(Page& page, std::uint32_t number, bool lval, std::uint32_t owner) {
    page = Page{};
    page.number = number;
    page.bytes[0] = 0x01;
    page.bytes[1] = 0x01;
    if (lval)
        std::memcpy(page.bytes.data() + 4, "LVAL", 4);
    else
        put32(page.bytes.data() + 4, owner);
    put16(page.bytes.data() + 2, kPage - kRowOffsets);
}

// Page number in the upper 24 bits, row in the low 8: row 2 of page 5 is 0x502.
std::uint32_t pointer(std::uint32_t page, int row) {
    return page << 8 | static_cast<std::uint32_t>(row);
}

// `fixedOffset` matters for fixed columns and `varIndex` for variable ones; the unused one is set
// to 0. Both must agree with the field order given to packRow().
struct Column {
    unsigned char type;
    std::string name; // already in the code page
    bool fixed;
    unsigned fixedOffset;
    unsigned varIndex;
    unsigned length;
};

// A table definition page: the definition block, the columns and their names.
std::array<unsigned char, kPage> definitionPage(const std::vector<Column>& columns,
                                                std::uint32_t rows, bool system,
                                                std::uint32_t usageMap, std::uint32_t freeMap) {
    std::array<unsigned char, kPage> page{};
    page[0] = 0x02;
    page[1] = 0x01;
    page[2] = 'V';
    page[3] = 'C';
    unsigned varColumns = 0;
    for (const Column& c : columns)
        varColumns += c.fixed ? 0 : 1;
    put32(&page[12], rows);
    page[20] = system ? 0x53 : 0x4E;
    put16(&page[21], static_cast<unsigned>(columns.size()));
    put16(&page[23], varColumns);
    put16(&page[25], static_cast<unsigned>(columns.size()));
    put32(&page[35], usageMap);
    put32(&page[39], freeMap);
    int at = 43;
    // Descriptions of 18 bytes for all the columns come first and the names follow in the same
    // order, hence two loops.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        unsigned char* e = &page[at];
        e[0] = c.type;
        put16(e + 1, static_cast<unsigned>(i));
        put16(e + 3, c.varIndex);
        put16(e + 5, static_cast<unsigned>(i));
        put16(e + 9, 0x0409); // general sort order
        if (c.type == kText || c.type == kMemo)
            put16(e + 11, 1252);
        e[13] = static_cast<unsigned char>(kUpdatable | (c.fixed ? kFixed : 0));
        put16(e + 14, c.fixedOffset);
        put16(e + 16, c.length);
        at += 18;
    }
    for (const Column& c : columns) {
        page[at++] = static_cast<unsigned char>(c.name.size());
        std::memcpy(&page[at], c.name.data(), c.name.size());
        at += static_cast<int>(c.name.size());
    }
    put16(&page[at], 0xFFFF);
    at += 2;
    // Known only now, as it counts from byte 8 to the end. With GBK names the table's two columns
    // give 43 + 36 + 9 + 5 + 2 = 95, so 87 is stored.
    put32(&page[8], static_cast<std::uint32_t>(at - 8));
    return page;
}

// A row of Jet 3: column count, fixed columns, variable columns, then the end
// of data, the variable columns' offsets last to first, their count and the
// null mask. Fields are given in column order; `fixed` ones are in place.
struct Field {
    bool fixed = false;
    bool null = false;
    Bytes bytes;
};

// An 8-byte title and a 12-byte memo field give: count 2, title at 1, memo at 9, end of data 21,
// then the bytes 21, 9, 1, 2 and the mask 0x03, 26 bytes in all. Fixed fields must always bring
// their full width, since readers find them by position.
Bytes packRow(const std::vector<Field>& fields) {
    Bytes row;
    row.push_back(static_cast<unsigned char>(fields.size()));
    for (const Field& f : fields) {
        if (f.fixed)
            row.insert(row.end(), f.bytes.begin(), f.bytes.end());
    }
    std::vector<std::size_t> offsets;
    for (const Field& f : fields) {
        if (f.fixed)
            continue;
        // A null column gets an offset too, equal to where the next data starts, so the offset
        // count stays the number of variable columns.
        offsets.push_back(row.size());
        if (!f.null)
            row.insert(row.end(), f.bytes.begin(), f.bytes.end());
    }
    const std::size_t eod = row.size();
    row.push_back(static_cast<unsigned char>(eod));
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
        row.push_back(static_cast<unsigned char>(*it));
    row.push_back(static_cast<unsigned char>(offsets.size()));
    // A set bit means that the field has a value; null fields leave theirs at 0.
    Bytes mask((fields.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].null)
            mask[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
    }
    row.insert(row.end(), mask.begin(), mask.end());
    // Offsets are stored in single bytes and may already have been cut short above; throwing here
    // keeps such a row from reaching a page.
    if (row.size() > 255 || eod > 255)
        throw std::length_error("a Jet 3 row longer than 255 bytes");
    return row;
}

} // namespace

// Everything the writer keeps between calls. `nextPage` is shared by data, LVAL and map pages, so
// their numbers interleave and `dataPages` has to record which ones hold records.
struct Jet3Writer::State {
    std::FILE* file = nullptr;
    iconv_t encode = reinterpret_cast<iconv_t>(-1);
    std::uint32_t nextPage = kFirstFreePage;
    std::uint32_t records = 0;
    Page data;
    Page lval;
    bool lvalStarted = false;
    std::vector<std::uint32_t> dataPages;
    bool finished = false;

    // Also runs when the Jet3Writer constructor throws, so a converter opened before a failed
    // fopen is released.
    ~State() {
        if (file)
            std::fclose(file);
        if (encode != reinterpret_cast<iconv_t>(-1))
            iconv_close(encode);
    }

    // Seeks every time because pages do not come in order: an LVAL page may be written before a
    // data page with a lower number, and the fixed pages come at the end.
    void writePage(std::uint32_t number, const unsigned char* bytes) {
        if (std::fseek(file, static_cast<long>(number) * kPage, SEEK_SET) != 0 ||
            std::fwrite(bytes, 1, kPage, file) != static_cast<std::size_t>(kPage))
            throw std::runtime_error("cannot write the Jet 3 file");
    }

    std::string toCodePage(const std::string& utf8) {
        // Returns the converter to its initial state, so nothing left from an earlier or failed
        // text affects this one.
        iconv(encode, nullptr, nullptr, nullptr, nullptr);
        // Ample for a double-byte code page: four Chinese characters are 12 bytes in UTF-8, get a
        // buffer of 32, and the 8 bytes of GBK remain after the resize.
        std::string out(utf8.size() * 2 + 8, '\0');
        char* in = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size();
        char* o = out.data();
        std::size_t outLeft = out.size();
        if (iconv(encode, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1))
            throw std::invalid_argument("a text that the code page cannot hold");
        out.resize(out.size() - outLeft);
        return out;
    }

    // Writes out the page being left, if there is one. The new page exists only in memory until
    // the next call or finish().
    void newLvalPage() {
        if (lvalStarted)
            writePage(lval.number, lval.bytes.data());
        startPage(lval, nextPage++, true, 0);
        lvalStarted = true;
    }

    // The 12-byte memo field for a text that does not stay in its row.
    Bytes memoField(const std::string& bytes) {
        Bytes head;
        const auto size = static_cast<std::uint32_t>(bytes.size());
        // The largest row an empty page takes: 2048 - 10 - 2 = 2036 bytes.
        const std::size_t oneRow = kPage - kRowOffsets - 2;
        if (bytes.size() <= oneRow) {
            if (!lvalStarted || !lval.fits(bytes.size()))
                newLvalPage();
            const int row =
                lval.addRow(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            // The size shares its word with the kind: 2000 bytes in one row give 0x400007D0. A
            // chained memo has neither kind bit set.
            append32(head, kOneRow | size);
            append32(head, pointer(lval.number, row));
            append32(head, 0);
            return head;
        }
        // Across LVAL pages: each piece starts with the pointer to the next.
        if (!lvalStarted || !lval.fits(64))
            newLvalPage();
        // Must be taken before addRow(), while the row count is still the number the first piece
        // will get.
        const std::uint32_t first = pointer(lval.number, lval.rows);
        std::size_t done = 0;
        while (done < bytes.size()) {
            // Four bytes go to the pointer to the next piece. From an empty page a text of 5000
            // bytes splits into 2032, 2032 and 936. The check for 64 bytes above guarantees at
            // least 60 bytes of text in the first piece if there is that much, so the loop always
            // advances.
            const std::size_t chunk =
                std::min(bytes.size() - done, static_cast<std::size_t>(lval.room() - 4));
            const bool last = done + chunk == bytes.size();
            Bytes piece;
            // The next piece will be row 0 of a page not yet started. This holds because nothing
            // takes a page number between here and newLvalPage() below; 0 ends the chain.
            append32(piece, last ? 0 : pointer(nextPage, 0));
            piece.insert(piece.end(), bytes.begin() + static_cast<long>(done),
                         bytes.begin() + static_cast<long>(done + chunk));
            lval.addRow(piece.data(), piece.size());
            done += chunk;
            if (!last)
                newLvalPage(); // takes nextPage, as the piece points
        }
        append32(head, size);
        append32(head, first);
        append32(head, 0);
        return head;
    }
};

Jet3Writer::Jet3Writer(const std::string& path, const char* codePage)
    : state_(std::make_unique<State>()) {
    state_->encode = iconv_open(codePage, "UTF-8");
    if (state_->encode == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("no converter for ") + codePage);
    state_->file = std::fopen(path.c_str(), "wb");
    if (!state_->file)
        throw std::runtime_error("cannot create " + path);
    // A data page is open from the start, so finish() has one to list even when no record was
    // added.
    startPage(state_->data, state_->nextPage++, false, kTableDefinition);
}

// Defined here, where State is complete, as the unique_ptr needs. It closes the file but does not
// call finish().
Jet3Writer::~Jet3Writer() = default;

void Jet3Writer::add(const std::string& title, const std::optional<std::string>& text) {
    State& s = *state_;
    Field titleField;
    const std::string titleBytes = s.toCodePage(title);
    titleField.bytes.assign(titleBytes.begin(), titleBytes.end());
    Field memo;
    if (!text) {
        memo.null = true;
    } else {
        const std::string bytes = s.toCodePage(*text);
        // Besides the two texts a row takes 18 bytes, so the cap of 200 keeps inline rows within
        // 218. A short memo beside a long title goes to an LVAL page instead. An empty text is
        // stored inline with size 0, distinct from null.
        if (bytes.size() <= kInlineUpTo && titleBytes.size() + bytes.size() <= 200) {
            append32(memo.bytes, kInline | static_cast<std::uint32_t>(bytes.size()));
            append32(memo.bytes, 0);
            append32(memo.bytes, 0);
            memo.bytes.insert(memo.bytes.end(), bytes.begin(), bytes.end());
        } else {
            memo.bytes = s.memoField(bytes);
        }
    }
    // The order must match the column list in finish(): title first, memo second.
    const Bytes row = packRow({titleField, memo});
    if (!s.data.fits(row.size())) {
        s.writePage(s.data.number, s.data.bytes.data());
        s.dataPages.push_back(s.data.number);
        startPage(s.data, s.nextPage++, false, kTableDefinition);
    }
    s.data.addRow(row.data(), row.size());
    ++s.records;
}

void Jet3Writer::finish() {
    State& s = *state_;
    if (s.finished)
        return;
    // Set before any writing, so a call after a failed one returns at once and does not retry.
    s.finished = true;
    s.writePage(s.data.number, s.data.bytes.data());
    s.dataPages.push_back(s.data.number);
    if (s.lvalStarted)
        s.writePage(s.lval.number, s.lval.bytes.data());

    // The table's usage map: type 0 when its pages fit one small bitmap, else
    // type 1, pointing to map pages.
    Bytes usage;
    // Page numbers only grow, so the last entry is the highest and decides the size of the map.
    const std::uint32_t lastData = s.dataPages.back();
    if (lastData < static_cast<std::uint32_t>(kType0MapBytes * 8)) {
        usage.assign(5 + kType0MapBytes, 0);
        // One bit per page, lowest bit first: page 6 sets 0x40 in the first bitmap byte. LVAL
        // pages are not marked.
        for (const std::uint32_t page : s.dataPages)
            usage[5 + page / 8] |= static_cast<unsigned char>(1u << (page % 8));
    } else {
        usage.push_back(0x01);
        // A map page covers 2044 * 8 = 16352 pages. If the last data page is 20000, two are
        // needed, and that page is bit 3648 of the second, in byte 4 + 456.
        const std::uint32_t mapPages = lastData / kPagesPerMapPage + 1;
        std::vector<std::array<unsigned char, kPage>> maps(mapPages);
        for (auto& map : maps) {
            map.fill(0);
            map[0] = 0x05;
            map[1] = 0x01;
        }
        for (const std::uint32_t page : s.dataPages) {
            auto& map = maps[page / kPagesPerMapPage];
            const std::uint32_t bit = page % kPagesPerMapPage;
            map[4 + bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
        }
        for (auto& map : maps) {
            const std::uint32_t number = s.nextPage++;
            s.writePage(number, map.data());
            append32(usage, number);
        }
    }
    Bytes catalogUsage(5 + kType0MapBytes, 0);
    catalogUsage[5 + kCatalogData / 8] |= 1u << (kCatalogData % 8);
    const Bytes emptyMap(5 + kType0MapBytes, 0);

    Page maps;
    startPage(maps, kMapsPage, false, 0);
    // The order of these four rows is fixed: the definitions below point to them by number, 0 and
    // 1 for the catalog, 2 and 3 for the table.
    maps.addRow(catalogUsage.data(), catalogUsage.size());
    maps.addRow(emptyMap.data(), emptyMap.size());
    maps.addRow(usage.data(), usage.size());
    maps.addRow(emptyMap.data(), emptyMap.size());
    s.writePage(kMapsPage, maps.bytes.data());

    const std::vector<Column> table = {
        {kText, s.toCodePage("程序名称"), false, 0, 0, 100},
        {kMemo, s.toCodePage("附注"), false, 0, 1, 0},
    };
    s.writePage(kTableDefinition, definitionPage(table, s.records, false, pointer(kMapsPage, 2),
                                                 pointer(kMapsPage, 3))
                                      .data());
    // The fixed offsets 0, 4 and 6 follow from the widths 4, 2 and 4, and object() must append its
    // fixed fields with these widths in this order.
    const std::vector<Column> catalog = {
        {kLongInt, "Id", true, 0, 0, 4},  {kText, "Name", false, 0, 0, 255},
        {kInt, "Type", true, 4, 0, 2},    {kLongInt, "Flags", true, 6, 0, 4},
        {kOle, "LvProp", false, 0, 1, 0},
    };
    s.writePage(
        kCatalogDefinition,
        definitionPage(catalog, 2, true, pointer(kMapsPage, 0), pointer(kMapsPage, 1)).data());

    Page objects;
    startPage(objects, kCatalogData, false, kCatalogDefinition);
    // `id` is the page of the object's definition, which is how a reader gets from a name to its
    // table. The row count 2 given to the catalog's definition above must equal the number of
    // calls.
    const auto object = [&](std::uint32_t id, const std::string& name, std::uint32_t flags) {
        Field idField{true, false, {}};
        append32(idField.bytes, id);
        Field nameField{false, false, Bytes(name.begin(), name.end())};
        Field typeField{true, false, {}};
        append16(typeField.bytes, 1);
        Field flagsField{true, false, {}};
        append32(flagsField.bytes, flags);
        Field props{false, true, {}};
        const Bytes row = packRow({idField, nameField, typeField, flagsField, props});
        objects.addRow(row.data(), row.size());
    };
    object(kCatalogDefinition, "MSysObjects", 0x80000002);
    object(kTableDefinition, "Zembrel", 0);
    s.writePage(kCatalogData, objects.bytes.data());

    Page usageOfAll;
    // Page 1 is a data page without rows.
    startPage(usageOfAll, 1, false, 0);
    s.writePage(1, usageOfAll.bytes.data());

    // The database definition page: the engine's name and version, then the
    // header that Jet masks with RC4: sort order, code page, no key.
    std::array<unsigned char, kPage> header{};
    header[1] = 0x01;
    std::memcpy(&header[4], "Standard Jet DB", 15);
    put16(&header[0x3A], 0x0409);
    put16(&header[0x3C], 1252);
    const unsigned char key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    // Covers bytes 0x18 to 0x95, so the sort order and code page must be set before it, while the
    // engine name stays readable.
    rc4(key, 4, &header[0x18], 126);
    s.writePage(0, header.data());

    // Written bytes may still be in the stdio buffer, so an error such as a full disk can surface
    // first here.
    if (std::fflush(s.file) != 0 || std::fclose(s.file) != 0) {
        s.file = nullptr;
        throw std::runtime_error("cannot write the Jet 3 file");
    }
    // Keeps the destructor of State from closing the file a second time.
    s.file = nullptr;
}

} // namespace zembrel::testing
