#include "library_generator.h"

#include "store/record_store.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace bench {
namespace {

struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    int between(int low, int high) { return low + static_cast<int>(next() % (high - low + 1)); }
};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string chinese(Random& random, int characters) {
    std::string s;
    for (int i = 0; i < characters; ++i)
        appendUtf8(s, static_cast<char32_t>(random.between(0x4E00, 0x9FA5)));
    return s;
}

std::string text(Random& random) {
    static const char* const words[] = {"int",   "main",  "return", "Qt",   "SQLite", "for",
                                        "while", "const", "class",  "void", "list",   "note"};
    std::string s;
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

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

} // namespace

void makeLibrary(const std::string& path, long records) {
    std::filesystem::remove(path);
    zembrel::store::CreateRecordFile(path);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES (?, ?))", -1,
                             &insert, nullptr),
          db);
    Random random{static_cast<std::uint64_t>(records)};
    for (long i = 1; i < records; ++i) {
        const std::string title = chinese(random, random.between(10, 20));
        const std::string body = text(random);
        sqlite3_bind_text(insert, 1, title.data(), static_cast<int>(title.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

std::string cachedLibrary(const std::string& folder, long records) {
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/library-" + std::to_string(records) + ".mdb";
    if (!std::filesystem::exists(path)) {
        const std::string temp = path + ".making";
        makeLibrary(temp, records);
        std::filesystem::rename(temp, path);
    }
    return path;
}

} // namespace bench
