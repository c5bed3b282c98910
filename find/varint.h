#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The codec of the index's lists: varints of seven bits a byte, least
// significant first, and ascending rowids as the first one zigzag-coded, then
// the steps between them.
namespace zembrel::find::detail {

// Thrown when the index does not hold what it should; a search then scans.
struct Damaged {};

void putVarint(std::string& out, std::uint64_t value);

// Reads one varint from `p`, moving it on; false when none ends before `end`.
bool getVarint(const unsigned char*& p, const unsigned char* end, std::uint64_t& value);

// The list of `rowids` (ascending, at least one).
std::string encode(const std::vector<std::int64_t>& rowids);

// Appends the `n` ascending rowids of `blob` to `out`; throws Damaged when the
// bytes hold anything else.
void decode(const void* blob, int bytes, std::int64_t n, std::vector<std::int64_t>& out);

} // namespace zembrel::find::detail
