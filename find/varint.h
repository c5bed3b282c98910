#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The codec of the index's lists: varints of seven bits a byte, least
// significant first, and ascending rowids in the shorter of two forms (see
// appendList).
namespace zembrel::find::detail {

// Thrown when the index does not hold what it should; a search then scans.
struct Damaged {};

void putVarint(std::string& out, std::uint64_t value);

// Reads one varint from `p`, moving it on; false when none ends before `end`.
bool getVarint(const unsigned char*& p, const unsigned char* end, std::uint64_t& value);

// Appends a list of `count` ascending rowids, each taken by `rowidAt`, in the
// shorter of two forms: the first rowid zigzag-coded and then the steps, as
// varints (at least a byte a rowid); or, where that takes fewer bytes than
// there are rowids (a piece in most records), the first rowid so and then a
// bitmap of the rowids after it, bit k of byte j standing for first + 1 + 8j
// + k. A list's form is thus told by its length against its count.
template <typename RowidAt>
void appendList(std::string& out, std::size_t count, RowidAt&& rowidAt) {
    const std::int64_t first = rowidAt(0);
    putVarint(out,
              (static_cast<std::uint64_t>(first) << 1) ^ static_cast<std::uint64_t>(first >> 63));
    const std::uint64_t span =
        static_cast<std::uint64_t>(rowidAt(count - 1)) - static_cast<std::uint64_t>(first);
    const std::size_t start = out.size();
    if (span / 8 + 1 + start < count) {
        out.resize(start + static_cast<std::size_t>((span + 7) / 8), '\0');
        for (std::size_t i = 1; i < count; ++i) {
            const std::uint64_t bit =
                static_cast<std::uint64_t>(rowidAt(i)) - static_cast<std::uint64_t>(first) - 1;
            out[start + static_cast<std::size_t>(bit / 8)] |= static_cast<char>(1u << (bit % 8));
        }
        return;
    }
    for (std::size_t i = 1; i < count; ++i)
        putVarint(out, static_cast<std::uint64_t>(rowidAt(i)) -
                           static_cast<std::uint64_t>(rowidAt(i - 1)));
}

// The list of `rowids` (ascending, at least one).
std::string encode(const std::vector<std::int64_t>& rowids);

// Appends the `n` ascending rowids of `blob` to `out`; throws Damaged when the
// bytes hold anything else.
void decode(const void* blob, int bytes, std::int64_t n, std::vector<std::int64_t>& out);

} // namespace zembrel::find::detail
