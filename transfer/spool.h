#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The entries of an import as they were checked, kept for its writing: a
// folder of many small files is then read once, and what is written is
// exactly what the summary described. The spool is a file without a name
// (gone when the last descriptor closes, also when the process dies), written
// once in order and read back in that order; memory stays bounded by one
// buffer and one entry.
namespace zembrel::transfer {

class Spool {
public:
    // A spool in `folder`; nothing when no nameless file can be made there.
    static std::unique_ptr<Spool> In(const std::filesystem::path& folder);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Appends one entry; false once a write failed (a full disk): the spool
    // is then of no use.
    bool append(std::string_view title, std::string_view text);
    // Writes out what is buffered; false when that fails.
    bool finish();

    std::int64_t entries() const { return entries_; }

    // Reads the entries back from the first, in order. Any number of readers
    // may read one finished spool, each from its own start.
    class Reader {
    public:
        explicit Reader(const Spool& spool);
        // The next entry; false after the last one. A failed read throws
        // TransferError.
        bool next(std::string& title, std::string& text);

    private:
        void read(char* into, std::size_t size);

        const Spool& spool_;
        std::vector<char> buffer_;
        std::size_t start_ = 0;
        std::size_t end_ = 0;
        std::uint64_t offset_ = 0;
        std::int64_t left_;
    };

private:
    explicit Spool(int fd);
    bool write(const char* bytes, std::size_t size);
    bool flush();

    int fd_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t size_ = 0;
    std::int64_t entries_ = 0;
    bool failed_ = false;
};

} // namespace zembrel::transfer
