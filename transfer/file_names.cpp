/*
 * Turns record titles into file names and keeps the names in one folder distinct without storing
 * them. FileStem cleans and cuts the title. FileNamer::name then adds the extension, tests the
 * lower-cased result against a Bloom filter in bits_, numbers the stem until the filter reports a
 * name as new, and records what it returns. The filter may report a name that was not handed out
 * but does not miss one that was, so its errors cost a needless number and no clash.
 */
#include "transfer/file_names.h"

#include "transfer/text_checks.h"

#include <algorithm>
#include <array>
#include <functional>

namespace zembrel::transfer {
namespace {

constexpr std::size_t kFilterBits = std::size_t{1} << 25; // 4 MiB

// Testing byte by byte leaves other characters whole, because every byte of a multi-byte UTF-8
// character is 0x80 or above and matches nothing here.
bool reservedCharacter(unsigned char c) {
    return c < 0x20 || c == 0x7F ||
           std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
    return lower;
}

// Windows's device names, which it reserves with any extension.
bool deviceName(std::string_view stem) {
    const std::string base = asciiLower(stem.substr(0, stem.find('.')));
    static const std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    if (std::find(plain.begin(), plain.end(), base) != plain.end())
        return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001b3ULL;
    return hash;
}

// Double hashing: the positions are a, a + b and a + 2b. The `| 1` makes b odd, so with a power of
// two as the filter size the three positions always differ.
std::array<std::size_t, 3> positions(const std::string& key) {
    const std::uint64_t a = fnv1a(key);
    const std::uint64_t b = std::hash<std::string>{}(key) | 1;
    return {static_cast<std::size_t>(a % kFilterBits),
            static_cast<std::size_t>((a + b) % kFilterBits),
            static_cast<std::size_t>((a + 2 * b) % kFilterBits)};
}

} // namespace

std::string FileStem(std::string_view title) {
    std::string stem;
    stem.reserve(title.size());
    for (unsigned char c : title)
        stem += reservedCharacter(c) ? '_' : static_cast<char>(c);
    // The cut can leave a dot or space at the end, so it has to come before the loop over trailing
    // characters.
    stem = FirstBytes(stem, kMaxStemBytes);
    for (char& c : stem) {
        if (c != '.')
            break;
        c = '_';
    }
    for (auto it = stem.rbegin(); it != stem.rend() && (*it == '.' || *it == ' '); ++it)
        *it = '_';
    if (stem.empty())
        return "_";
    if (deviceName(stem))
        stem.insert(0, "_");
    return stem;
}

FileNamer::FileNamer() : bits_(kFilterBits / 64) {}

bool FileNamer::seen(const std::string& key) const {
    for (std::size_t at : positions(key)) {
        if (!(bits_[at / 64] & (std::uint64_t{1} << (at % 64))))
            return false;
    }
    return true;
}

void FileNamer::remember(const std::string& key) {
    for (std::size_t at : positions(key))
        bits_[at / 64] |= std::uint64_t{1} << (at % 64);
}

std::string FileNamer::name(std::string_view title, std::string_view extension) {
    const std::string stem = FileStem(title);
    std::string name = stem + std::string(extension);
    // After "Plan.md", the title "plan" gives "plan (2).md". Numbered names are remembered too, so
    // a later title "plan (2)" cannot take that one.
    for (int number = 2; seen(asciiLower(name)); ++number)
        name = stem + " (" + std::to_string(number) + ")" + std::string(extension);
    remember(asciiLower(name));
    return name;
}

} // namespace zembrel::transfer
