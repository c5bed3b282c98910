/*
 * Fills SQLite libraries with pseudo-random records for benchmarks and times the building of their
 * find index. cachedLibrary returns an existing file or has makeLibrary create one: fillLibrary
 * writes the records in one transaction, then reindex drops the index, builds it again and stores
 * the milliseconds in a side file that indexBuildMs reads. One Random, seeded from the record
 * count and the kind of text, passes by reference through the text functions, so equal arguments
 * repeat the same records while the dictionary file stays the same. Uniform text draws characters
 * evenly; realistic text draws words by frequency and mixes in program lines.
 */
#include "library_generator.h"

#include "find/index.h"
#include "store/record_store.h"
#include "store/utf8.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// A linear congruential generator. It returns the upper 31 bits of the state, because the low bits
// of such a generator repeat with short periods.
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint64_t next64() { return (std::uint64_t{next()} << 32) | next(); }
    // Both ends are included and low must not exceed high: between(3, 9) adds next() % 7, which is
    // 0 to 6, to 3.
    int between(int low, int high) { return low + static_cast<int>(next() % (high - low + 1)); }
};

std::string chinese(Random& random, int characters) {
    std::string s;
    for (int i = 0; i < characters; ++i)
        zembrel::store::appendUtf8(s, static_cast<char32_t>(random.between(0x4E00, 0x9FA5)));
    return s;
}

std::string uniformText(Random& random) {
    static const char* const words[] = {"int",   "main",  "return", "Qt",   "SQLite", "for",
                                        "while", "const", "class",  "void", "list",   "note"};
    std::string s;
    // The size counts bytes and is tested only before a line starts, so the text overshoots: the
    // longest line is nine seven-byte words plus CR LF, 65 bytes, which allows at most 2064.
    while (s.size() < 2000) {
        if (random.next() % 2 == 0) {
            s += chinese(random, random.between(8, 20));
        } else {
            for (int w = random.between(3, 9); w > 0; --w) {
                s += words[random.next() % (sizeof words / sizeof *words)];
                s += ' ';
            }
        }
        s += "\r\n";
    }
    return s;
}

// The words of the jieba dictionary ("word frequency tag" a line) that hold
// no ASCII, drawn by their frequencies.
class Dictionary {
public:
    Dictionary() {
        const char* given = std::getenv("ZEMBREL_JIEBA_DICT");
        const std::string path = given ? given : "/usr/lib/python3/dist-packages/jieba/dict.txt";
        std::ifstream in(path);
        if (!in)
            throw std::runtime_error("cannot read " + path + " (Debian package python3-jieba)");
        std::string line;
        std::uint64_t total = 0;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string word;
            std::uint64_t frequency = 0;
            // Skipping zero frequencies keeps the running total strictly rising and, once a word
            // is stored, above zero, which the modulo in draw needs.
            if (!(fields >> word >> frequency) || frequency == 0)
                continue;
            // In UTF-8 each byte of a non-ASCII character is 0x80 or more, so one lower byte
            // rejects the word. The cast matters where char is signed.
            if (std::any_of(word.begin(), word.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                continue;
            total += frequency;
            words_.push_back(std::move(word));
            cumulative_.push_back(total);
        }
        if (words_.empty())
            throw std::runtime_error("no words in " + path);
    }
    const std::string& draw(Random& random) const {
        const std::uint64_t at = random.next64() % cumulative_.back();
        // Finds the first running total above the drawn number. Frequencies 3, 1 and 5 give totals
        // 3, 4 and 9: 0 to 2 picks the first word, 3 the second, 4 to 8 the third.
        const auto found = std::upper_bound(cumulative_.begin(), cumulative_.end(), at);
        return words_[static_cast<std::size_t>(found - cumulative_.begin())];
    }

private:
    std::vector<std::string> words_;
    // Runs parallel to words_: entry i is the sum of the frequencies of words 0 to i.
    std::vector<std::uint64_t> cumulative_;
};

const Dictionary& dictionary() {
    // Loaded on the first call, so uniform libraries never need the dictionary file. If the
    // constructor throws, the next call tries again.
    static const Dictionary words;
    return words;
}

std::string sentence(Random& random, int words) {
    std::string s;
    for (int i = 0; i < words; ++i) {
        s += dictionary().draw(random);
        // A comma may follow any word but the last, so it never meets the closing mark.
        if (i + 1 < words && random.next() % 9 == 0)
            s += "，";
    }
    s += random.next() % 5 == 0 ? "？" : "。";
    return s;
}

// The list must not be empty, since its size is the divisor.
const char* pick(Random& random, const std::vector<const char*>& from) {
    return from[random.next() % from.size()];
}

// One line of a program listing as a user keeps it: C, C++, Python, SQL or
// shell, with names, numbers and, now and then, a Chinese comment.
std::string codeLine(Random& random) {
    static const std::vector<const char*> names = {
        "count", "index", "buffer", "name",  "value", "result", "data",   "items", "file",
        "path",  "size",  "total",  "user",  "text",  "line",   "node",   "next",  "key",
        "row",   "width", "height", "error", "flag",  "offset", "length", "conn",  "query"};
    static const std::vector<const char*> types = {"int",         "char*", "double", "size_t",
                                                   "std::string", "bool",  "long",   "QString"};
    // A percent sign and a letter mark a place to fill; the switch below gives the meanings.
    static const std::vector<const char*> shapes = {
        "for (int i = 0; i < %n; ++i) {",
        "    %a[i] = %b + %d;",
        "if (%a == NULL) return -1;",
        "%t %a = %b(%c, %d);",
        "while (%a != %b) {",
        "    %a = %a->next;",
        "}",
        "return %a;",
        "#include <%a.h>",
        "printf(\"%a = %%d\\n\", %b);",
        "def %a_%b(%c):",
        "    return %a.get('%b', %d)",
        "import %a",
        "SELECT %a, %b FROM %c WHERE id = %d;",
        "UPDATE %a SET %b = '%c' WHERE %d > 0;",
        "    %a += %b * %d;",
        "static %t %a_%b = %d;",
        "cd /home/%a && make -j%n",
        "std::vector<%t> %a(%n);",
        "else if (%a >= %d) break;",
        "class %A : public %B {",
        "    void %a(%t %b);",
        "%a.%b(%c);",
        "x%d = %a ^ 0x%d;",
    };
    std::string line = pick(random, shapes);
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A percent sign at the very end has no letter after it and is copied as it is.
        if (line[i] != '%' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        const char code = line[++i];
        switch (code) {
        // Each place draws its own name, even for a repeated letter, so "%a = %a->next;" can
        // become "node = line->next;".
        case 'a':
        case 'b':
        case 'c':
            out += pick(random, names);
            break;
        case 'A':
        case 'B': {
            std::string name = pick(random, names);
            // Works only while the names start with a lowercase ASCII letter: "buffer" becomes
            // "Buffer".
            name[0] = static_cast<char>(name[0] - 'a' + 'A');
            out += name;
            break;
        }
        case 't':
            out += pick(random, types);
            break;
        case 'n':
            out += std::to_string(random.between(1, 1024));
            break;
        case 'd':
            out += std::to_string(random.next() % 100000);
            break;
        default:
            // Turns a doubled percent sign into one, so "%%d" in the printf shape comes out as a
            // literal "%d".
            out += code;
        }
    }
    if (random.next() % 4 == 0)
        out += "  // " + sentence(random, random.between(2, 6));
    return out;
}

std::string realisticText(Random& random) {
    std::string s;
    // Drawn once per text: a record is either a listing throughout or prose in which about one
    // line in six ends with code.
    const bool listing = random.next() % 2 == 0;
    if (listing)
        s += "// " + sentence(random, random.between(4, 12)) + "\r\n";
    while (s.size() < 2000) {
        if (listing) {
            s += codeLine(random);
        } else {
            for (int n = random.between(1, 4); n > 0; --n)
                s += sentence(random, random.between(5, 25));
            if (random.next() % 6 == 0)
                s += " " + codeLine(random);
        }
        s += "\r\n";
    }
    return s;
}

std::string realisticTitle(Random& random) {
    std::string title;
    for (int n = random.between(2, 6); n > 0; --n)
        title += dictionary().draw(random);
    return title;
}

// Lets through the three SQLite results that mean success. The message belongs to the latest call
// on db, so check must come before another one.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Goes into the file name in cachedLibrary: 1000 realistic records make
// library-realistic-1000.mdb.
std::string name(Texts texts) {
    return texts == Texts::Uniform ? "" : "realistic-";
}

} // namespace

void dropFindIndex(const std::string& path) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    sqlite3_stmt* objects = nullptr;
    // Descending order puts triggers before tables. Dropping a table also drops its triggers, so
    // in the other order a later DROP TRIGGER would fail.
    check(sqlite3_prepare_v2(db,
                             "SELECT type, name FROM sqlite_master WHERE name LIKE 'ZembrelFind%' "
                             "AND type IN ('table', 'trigger') ORDER BY type DESC",
                             -1, &objects, nullptr),
          db);
    // The statements are collected first and the query finalized before they run, since SQLite
    // refuses to drop a table while a SELECT is still active.
    std::vector<std::string> drops;
    while (sqlite3_step(objects) == SQLITE_ROW)
        drops.push_back(std::string("DROP ") +
                        reinterpret_cast<const char*>(sqlite3_column_text(objects, 0)) + " \"" +
                        reinterpret_cast<const char*>(sqlite3_column_text(objects, 1)) + "\"");
    sqlite3_finalize(objects);
    for (const std::string& drop : drops)
        check(sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

void fillLibrary(const std::string& path, long records, Texts texts, int pageSize) {
    std::filesystem::remove(path);
    zembrel::store::CreateRecordFile(path);
    // Made as by a program without the find index.
    dropFindIndex(path);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    if (pageSize > 0) {
        // On an existing database the new page size takes effect only through VACUUM, which cannot
        // run inside a transaction and so precedes BEGIN. A pageSize of 0 or less leaves the size
        // alone.
        const std::string repage = "PRAGMA page_size = " + std::to_string(pageSize) + "; VACUUM";
        check(sqlite3_exec(db, repage.c_str(), nullptr, nullptr, nullptr), db);
    }
    // The synchronous setting cannot change inside a transaction, so it comes first. One
    // transaction for all rows spares a commit per insert.
    check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES (?, ?))", -1,
                             &insert, nullptr),
          db);
    // For 1000 records the seed is 1000 for uniform and 1007 for realistic text. Adding or
    // removing a single draw changes all text after it.
    Random random{static_cast<std::uint64_t>(records) + (texts == Texts::Uniform ? 0 : 7)};
    // Starts at 1 and so inserts records - 1 rows, 999 for 1000, on top of what CreateRecordFile
    // put there.
    for (long i = 1; i < records; ++i) {
        const bool uniform = texts == Texts::Uniform;
        const std::string title =
            uniform ? chinese(random, random.between(10, 20)) : realisticTitle(random);
        const std::string body = uniform ? uniformText(random) : realisticText(random);
        sqlite3_bind_text(insert, 1, title.data(), static_cast<int>(title.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(insert), db);
        // A statement that has been stepped must be reset before new values can be bound.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

void makeLibrary(const std::string& path, long records, Texts texts) {
    fillLibrary(path, records, texts);
    reindex(path);
}

void reindex(const std::string& path) {
    // Done before the clock starts, so the time covers UpdateFindIndex alone, starting without the
    // old tables and triggers.
    dropFindIndex(path);
    const auto start = std::chrono::steady_clock::now();
    zembrel::find::UpdateFindIndex(path);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::ofstream(path + ".build-ms") << ms << '\n';
}

std::string cachedLibrary(const std::string& folder, long records, Texts texts) {
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/library-" + name(texts) + std::to_string(records) + ".mdb";
    // Only existence is tested: after a change to the generator the old file is returned until
    // someone deletes it.
    if (!std::filesystem::exists(path)) {
        // Built under another name and renamed when finished, so an interrupted run leaves no
        // half-filled library at path. fillLibrary removes a leftover on the next attempt.
        const std::string temp = path + ".making";
        makeLibrary(temp, records, texts);
        std::filesystem::rename(temp, path);
        std::filesystem::rename(temp + ".build-ms", path + ".build-ms");
    }
    return path;
}

double indexBuildMs(const std::string& libraryPath) {
    std::ifstream in(libraryPath + ".build-ms");
    double ms = -1;
    // Returns -1 for a missing or unreadable time. A failed parse sets ms to 0, so the initial
    // value cannot be relied on here.
    if (!(in >> ms))
        return -1;
    return ms;
}

} // namespace bench
