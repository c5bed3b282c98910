/*
 * Packs ascending rowids into a compact blob and unpacks them again. encode leaves the choice
 * between steps and a bitmap to appendList; decode works that choice out from n against the byte
 * count, so the count must come along with the blob. A blob that disagrees with its count ends in
 * Damaged.
 */
#include "find/varint.h"

#include <limits>

namespace zembrel::find::detail {

// Varints of seven bits a byte, least significant first.
void putVarint(std::string& out, std::uint64_t value) {
    // 300 becomes 0xAC 0x02: the low seven bits, 44, with the high bit set because more follows,
    // then 2.
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

bool getVarint(const unsigned char*& p, const unsigned char* end, std::uint64_t& value) {
    value = 0;
    // Ten bytes at most, the last at shift 63. On false, p has already moved and value may hold a
    // part.
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end)
            return false;
        const unsigned char byte = *p++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

std::string encode(const std::vector<std::int64_t>& rowids) {
    std::string out;
    out.reserve(rowids.size() * 2);
    // out is still empty here, as it must be: appendList weighs its whole length against the
    // count, just as decode does with bytes.
    appendList(out, rowids.size(), [&rowids](std::size_t k) { return rowids[k]; });
    return out;
}

// Appends the `n` ascending rowids of `blob` (either form of appendList) to
// `out`.
void decode(const void* blob, int bytes, std::int64_t n, std::vector<std::int64_t>& out) {
    if (n <= 0 || bytes <= 0)
        throw Damaged{};
    const auto* p = static_cast<const unsigned char*>(blob);
    const unsigned char* end = p + bytes;
    std::uint64_t value = 0;
    if (!getVarint(p, end, value))
        throw Damaged{};
    std::int64_t rowid =
        static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
    out.push_back(rowid);
    // Steps take at least a byte each, so fewer bytes than rowids means a bitmap. 10, 11, 13 is
    // stored as 0x14 0x05: bits 0 and 2 give 11 and 13.
    if (n > bytes) {
        // A bitmap: its last byte holds the last rowid, none lies past the
        // largest rowid, and it holds exactly n - 1.
        const auto bits = static_cast<std::uint64_t>(end - p) * 8;
        if (p == end || end[-1] == 0 ||
            bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                       static_cast<std::uint64_t>(rowid))
            throw Damaged{};
        const std::int64_t first = rowid;
        std::int64_t found = 1;
        for (std::uint64_t j = 0; p + j < end; ++j) {
            for (unsigned byte = p[j], k = 0; byte != 0; byte >>= 1, ++k) {
                if ((byte & 1) == 0)
                    continue;
                if (++found > n)
                    throw Damaged{};
                out.push_back(first + 1 + static_cast<std::int64_t>(j * 8 + k));
            }
        }
        if (found != n)
            throw Damaged{};
        return;
    }
    for (std::int64_t i = 1; i < n; ++i) {
        // Ascending, and within the rowids' range.
        if (!getVarint(p, end, value) || value == 0 ||
            value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                        static_cast<std::uint64_t>(rowid))
            throw Damaged{};
        rowid = static_cast<std::int64_t>(static_cast<std::uint64_t>(rowid) + value);
        out.push_back(rowid);
    }
    // Bytes left over contradict the count. Rowids appended before a throw stay in out.
    if (p != end)
        throw Damaged{};
}

} // namespace zembrel::find::detail
