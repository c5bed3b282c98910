// Bytes as a record file: whole files, and files mutated from a valid one
// that carries the title copy. The session must open, check, load, browse,
// add, update and delete on whatever it is given, failing only with the
// engine's error, reading no memory out of bounds and holding no more rows
// in memory than the file delivers.
#include "store/schema.h"
#include "store/session.h"
#include "store/store_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace zembrel::store;

namespace {

std::string folder;

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
}

void exercise(const std::string& path) {
    const std::unique_ptr<Session> session = OpenSession(path);
    session->beginRead();
    const std::int64_t count = session->count();
    const std::optional<std::int64_t> seed = session->firstSeed();
    if (seed)
        session->positionOf(*seed);
    std::vector<TitleEntry> titles = session->titlesAfter(0, 8);
    const std::vector<TitleEntry> all = session->allTitles();
    session->endRead();
    (void)count;
    for (std::size_t i = 0; i < all.size() && i < 4; ++i)
        session->viewMemo(all[i].rowid);
    const Session::Added added = session->add("新记录", "正文\r\n");
    if (const std::optional<StoredRecord> read = session->readRecord(added.rowid))
        session->update(added.rowid, *read, {"改名", "改过"});
    if (!all.empty()) {
        session->remove(all.front().rowid, all.front().title);
        if (const std::optional<StoredRecord> read = session->readRecord(all.back().rowid))
            session->update(all.back().rowid, *read, {read->title, read->text + "x"});
    }
    session->find("正", zembrel::find::SearchFields::Both, 0, {}, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz_record_file.XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    folder = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = folder + "/" + kFileName;
    writeFile(path, data, size);
    try {
        exercise(path);
    } catch (const StoreError&) {
    } catch (const InvalidRecord&) {
    }
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    return 0;
}
