// A helper process for the kill tests of a library on a server: opens the
// library at CONNINFO (the password from PGPASSWORD), lists it as the window
// does, then runs one write through the session and prints its outcome on
// one line: "ok ..." or "error <number> <text>".
//
//   server_probe [--count | --pause-at K [--mid | --after]] WRITE CONNINFO
//
//   create   the library's tables made, as the first start on an empty
//            database does
//   add      a record at the end
//   update   the record "乙" renamed, its text extended, in place
//   delete   the record "丙" into the trash
//   restore  the entry of "丁" back from the trash
//   undo     the newest deletion undone
//   purge    every entry of the trash removed
//   split    an add and an update of it in two transactions: a writer that
//            is not all-or-nothing, for the test to catch
//
// The probe stands between the session and libpq: it defines
// PQsendQueryParams, which the server module's statements reach first, and
// hands each on to libpq's own (and PQgetResult, to see an answer read). Only the write's
// statements are counted (of "create", every statement of the first start). --count prints their
// number and the place of the last COMMIT among them ("ok calls N commit M"); --pause-at stops at
// the K-th one, before it is sent (--mid: sent, its answer not read;
// --after: answered), prints "paused <server process> <statement's first
// word>" and waits to be killed.
#include "server/server_session.h"
#include "store/bulk_records.h"
#include "store/session.h"
#include "store/store_error.h"

#include <libpq-fe.h>

#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zembrel;

namespace {

enum class Pause { Before, Mid, After };

bool counting = false;
int calls = 0;
int lastCommit = 0;
int pauseAt = 0;
Pause pausePlace = Pause::Before;

// The statement to pause after once its answer is read whole.
std::string pauseWhenAnswered;

using SendParams = int (*)(PGconn*, const char*, int, const Oid*, const char* const*, const int*,
                           const int*, int);
using GetResult = PGresult* (*)(PGconn*);

SendParams libpqSendParams() {
    static const auto real = reinterpret_cast<SendParams>(dlsym(RTLD_NEXT, "PQsendQueryParams"));
    return real;
}

GetResult libpqGetResult() {
    static const auto real = reinterpret_cast<GetResult>(dlsym(RTLD_NEXT, "PQgetResult"));
    return real;
}

[[noreturn]] void waitToBeKilled(PGconn* conn, const char* command) {
    const char* end = command;
    while (*end == ' ' || *end == '\n')
        ++end;
    const char* start = end;
    while (*end && *end != ' ' && *end != '\n')
        ++end;
    std::printf("paused %d %.*s\n", PQbackendPID(conn), static_cast<int>(end - start), start);
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

int usage() {
    std::fputs("usage: server_probe [--count | --pause-at K [--mid | --after]] "
               "create|add|update|delete|restore|undo|purge|split|import|replace|undoimport|grant "
               "CONNINFO\n",
               stderr);
    return 64;
}

// The role the grant is given to; the test makes it.
constexpr const char* kMember = "zembrel_member";

std::optional<store::TitleEntry> listed(store::Session& session, const std::string& title) {
    session.beginRead();
    const std::vector<store::TitleEntry> titles = session.allTitles();
    session.markListed();
    session.endRead();
    for (const store::TitleEntry& entry : titles)
        if (entry.title == title)
            return entry;
    return std::nullopt;
}

std::int64_t trashIdOf(store::Session& session, const std::string& title) {
    for (const store::TrashEntry& entry : session.trashEntries(0))
        if (entry.title == title)
            return entry.id;
    throw store::StoreError(0, "no entry \"" + title + "\" in the trash");
}

// Runs the write named `write` as the window would, counting its
// statements; false for a name it does not know.
bool runWrite(store::Session& session, const std::string& write) {
    const std::optional<store::TitleEntry> target =
        listed(session, write == "update" ? "乙" : "丙");
    std::int64_t trashId = 0;
    if (write == "restore")
        trashId = trashIdOf(session, "丁");
    std::vector<std::int64_t> trash;
    if (write == "purge")
        for (const store::TrashEntry& entry : session.trashEntries(0))
            trash.push_back(entry.id);
    if ((write == "update" || write == "delete") && !target)
        throw store::StoreError(0, "the record to change is missing");
    const std::optional<store::StoredRecord> record =
        write == "update" ? session.readRecord(target->rowid) : std::nullopt;

    counting = true;
    if (write == "add") {
        session.add("新记录", std::string(12000, 'N'));
    } else if (write == "update") {
        session.update(target->rowid, *record, {"改名", record->text + "\r\n改"});
    } else if (write == "delete") {
        session.remove(target->rowid, target->title);
    } else if (write == "restore") {
        session.restore(trashId);
    } else if (write == "undo") {
        session.undoDelete();
    } else if (write == "purge") {
        session.purge(trash);
    } else if (write == "import" || write == "replace") {
        // Two batches and the commit, as an import or a backup put back.
        const std::unique_ptr<store::RecordSink> sink =
            write == "import" ? session.recordSink(nullptr) : session.replacingSink(nullptr);
        for (int i = 0; i < 600; ++i)
            sink->add("导入" + std::to_string(i), std::string(200, 'I'));
        sink->commit();
    } else if (write == "undoimport") {
        session.undoImport();
    } else if (write == "grant") {
        dynamic_cast<server::ServerSession&>(session).grant(kMember, false);
    } else if (write == "split") {
        const std::int64_t rowid = session.add("新记录", "").rowid;
        session.update(rowid, {"新记录", ""}, {"新记录", std::string(12000, 'N')});
    } else {
        return false;
    }
    counting = false;
    return true;
}

} // namespace

extern "C" int PQsendQueryParams(PGconn* conn, const char* command, int nParams,
                                 const Oid* paramTypes, const char* const* paramValues,
                                 const int* paramLengths, const int* paramFormats,
                                 int resultFormat) {
    if (counting && std::strncmp(command, "COMMIT", 6) == 0)
        lastCommit = calls + 1;
    const bool here = counting && ++calls == pauseAt;
    if (here && pausePlace == Pause::Before)
        waitToBeKilled(conn, command);
    const int sent = libpqSendParams()(conn, command, nParams, paramTypes, paramValues,
                                       paramLengths, paramFormats, resultFormat);
    if (here && pausePlace == Pause::Mid) {
        // Sent whole, the answer left unread.
        while (PQflush(conn) == 1) {
            pollfd out{PQsocket(conn), POLLOUT, 0};
            ::poll(&out, 1, 100);
        }
        waitToBeKilled(conn, command);
    }
    if (here) // --after
        pauseWhenAnswered = command;
    return sent;
}

// The session reads a statement's results until there are no more.
extern "C" PGresult* PQgetResult(PGconn* conn) {
    PGresult* result = libpqGetResult()(conn);
    if (!result && !pauseWhenAnswered.empty())
        waitToBeKilled(conn, pauseWhenAnswered.c_str());
    return result;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool count = false;
    while (!args.empty() && args.front().starts_with("--")) {
        if (args.front() == "--count") {
            count = true;
        } else if (args.front() == "--pause-at" && args.size() > 1) {
            pauseAt = std::atoi(args[1].c_str());
            args.erase(args.begin());
        } else if (args.front() == "--mid") {
            pausePlace = Pause::Mid;
        } else if (args.front() == "--after") {
            pausePlace = Pause::After;
        } else {
            return usage();
        }
        args.erase(args.begin());
    }
    if (args.size() != 2)
        return usage();
    const std::string& write = args[0];
    try {
        counting = write == "create";
        server::ServerSession session(server::ServerAddress{args[1], std::nullopt});
        counting = false;
        if (write != "create" && !runWrite(session, write))
            return usage();
    } catch (const store::StoreError& e) {
        std::printf("error %d %s\n", e.code(), e.text().c_str());
        return 1;
    }
    if (count)
        std::printf("ok calls %d commit %d\n", calls, lastCommit);
    else
        std::printf("ok\n");
    return 0;
}
