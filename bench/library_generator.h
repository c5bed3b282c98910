#pragma once

#include <string>

namespace bench {

// What the generated texts are made of.
enum class Texts {
    // Characters drawn evenly from U+4E00-U+9FA5 and twelve program words: the
    // worst case for the find index, whose every list is then about as long.
    Uniform,
    // Chinese words drawn by their frequencies in the dictionary of Debian's
    // python3-jieba, in notes and in program listings with Chinese comments.
    Realistic,
};

// Writes a record file of `records` records at `path` (replacing any file
// there): the seed record first, then records with titles of 10-20 Chinese
// characters and texts of about 2 KB of mixed Chinese and ASCII lines joined
// with CR LF. The content depends only on `records` and `texts`. The file is
// made as the program makes it, its find index built afterwards.
void makeLibrary(const std::string& path, long records, Texts texts = Texts::Uniform);

// makeLibrary without the find index, as an import leaves a file; with pages
// of `pageSize` bytes when positive, else of the size the program gives them.
void fillLibrary(const std::string& path, long records, Texts texts, int pageSize = 0);

// The cached library of that size under `folder`, made on first use. The time
// its find index took to build is kept beside it (see indexBuildMs).
std::string cachedLibrary(const std::string& folder, long records, Texts texts = Texts::Uniform);

// The milliseconds the find index of a cached library took to build when it
// was made; negative when unknown.
double indexBuildMs(const std::string& libraryPath);

// Removes the find index from a file, as a file made before the index was.
void dropFindIndex(const std::string& path);

// Removes the find index and builds it again, keeping the time it took.
void reindex(const std::string& path);

} // namespace bench
