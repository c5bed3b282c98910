/*
 * Wraps SQLite's default VFS and passes calls on to it, but counts the writes, syncs, truncations
 * and deletions and makes a planned one fail, fill the disk, lose power or pause. judge() decides
 * the fate of each such call. Until a file is synced, its changes are logged with the bytes they
 * replaced, so that a simulated power loss can take them back on the real disk. The plan, the
 * counter and the log are one state shared by the whole process. The VFS has to be registered
 * before a database is opened through it, and SetFaultPlan starts the count anew.
 */
#include "fault_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <unistd.h>
#include <vector>

namespace zembrel::testing {
namespace {

// One change to a file not yet made durable by a sync: enough to undo it and
// to make it again.
struct PendingChange {
    // Tells which fields count: the byte vectors of a write, or the tail of a truncation.
    bool truncate = false;
    sqlite3_int64 offset = 0;   // write: where; truncate: the new size
    std::vector<char> oldBytes; // write: what stood there (up to the old size)
    std::vector<char> newBytes; // write: what was written
    // Size before the change; the undo cuts growth off, or extends the file again, to this size.
    sqlite3_int64 oldSize = 0;
    std::vector<char> oldTail; // truncate: what was cut off
};

struct State {
    FaultPlan plan;
    // Changing calls judged so far. The first is number 1, to match plan.at; calls after a crash
    // are not counted.
    int calls = 0;
    bool struck = false;
    // Once set, changing calls fail and opens are refused until the next SetFaultPlan, as if the
    // machine were off.
    bool crashed = false;
    // Keyed by a copy of the name, because entries outlive the handle that made them and handles
    // on the same file share one log. The map's fixed order also keeps the seeded draws
    // repeatable.
    std::map<std::string, std::vector<PendingChange>> pending; // by file name
};

State& state() {
    static State s;
    return s;
}

// Null until RegisterFaultVfs has run, which is also how a second registration is recognised.
sqlite3_vfs* realVfs = nullptr;
// SQLite keeps a pointer to this object after registration, so it has static storage.
sqlite3_vfs faultVfs;

// SQLite sees only a sqlite3_file*, so base has to stay the first member for the casts to work.
// The real file's own structure lies directly behind this one in the same allocation.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
    const char* name; // valid until xClose; null for a nameless temporary file
};

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->real;
}

// Never returns: the process stands still, locks held, until it is ended from outside. The raw
// write avoids stdio buffering, so a reader of standard output gets the 7 bytes at once, and the
// loop covers pause() returning after a handled signal.
void announcePauseAndWait() {
    const char message[] = "paused\n";
    [[maybe_unused]] const ssize_t n = ::write(1, message, sizeof message - 1);
    for (;;)
        ::pause();
}

// Applies the power loss: undoes every pending change, newest first, then
// makes again the ones the seed lets survive, oldest first.
void loseUnsyncedChanges() {
    State& s = state();
    std::mt19937 random(s.plan.crashSeed);
    for (auto& [name, changes] : s.pending) {
        // Opened without O_CREAT, so a file that no longer exists is skipped and not made again.
        const int fd = ::open(name.c_str(), O_RDWR);
        if (fd < 0)
            continue;
        // Newest first matters where changes overlap: if A replaced X and B replaced A, undoing B
        // brings back A, and undoing A then brings back X.
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            if (it->truncate) {
                // First the old length, then the cut tail at the place where the cut was made,
                // which is the new size kept in offset.
                [[maybe_unused]] int r = ::ftruncate(fd, it->oldSize);
                r = static_cast<int>(
                    ::pwrite(fd, it->oldTail.data(), it->oldTail.size(), it->offset));
            } else {
                [[maybe_unused]] ssize_t r =
                    ::pwrite(fd, it->oldBytes.data(), it->oldBytes.size(), it->offset);
                // The write had made the file longer. With an old size of 100 and 50 bytes written
                // at 80, the 20 old bytes go back and the file is cut from 130 to 100.
                if (it->offset + static_cast<sqlite3_int64>(it->newBytes.size()) > it->oldSize)
                    r = ::ftruncate(fd, it->oldSize);
            }
        }
        // Seed 0 loses every unsynced change; any other seed lets each one survive or not by a
        // draw of its own, so later changes may survive without earlier ones.
        if (s.plan.crashSeed != 0) {
            for (const PendingChange& change : changes) {
                if (random() % 2 == 0)
                    continue;
                if (change.truncate) {
                    [[maybe_unused]] int r = ::ftruncate(fd, change.offset);
                } else {
                    [[maybe_unused]] ssize_t r =
                        ::pwrite(fd, change.newBytes.data(), change.newBytes.size(), change.offset);
                }
            }
        }
        ::close(fd);
    }
    s.pending.clear();
}

enum class Call { Write, Sync, Truncate, Delete };

int ioErrorOf(Call call) {
    switch (call) {
    case Call::Write:
        return SQLITE_IOERR_WRITE;
    case Call::Sync:
        return SQLITE_IOERR_FSYNC;
    case Call::Truncate:
        return SQLITE_IOERR_TRUNCATE;
    case Call::Delete:
        return SQLITE_IOERR_DELETE;
    }
    return SQLITE_IOERR;
}

// What a changing call must do.
enum class Verdict { Proceed, ProceedThenPause, Fail, HalfThenFail, HalfThenPause, CrashHalves };

// Counts the call and decides its fate. It also acts: a crash on anything but a write applies the
// power loss here, and a pause before the call never comes back from here.
Verdict judge(Call call) {
    State& s = state();
    if (s.crashed)
        return Verdict::Fail;
    const int index = ++s.calls;
    if (s.plan.mode == FaultMode::Off)
        return Verdict::Proceed;
    // With at = 3, call 3 is hit and call 4 goes through again; a persistent plan hits 4, 5 and so
    // on as well.
    const bool hit = index == s.plan.at || (s.plan.persistent && s.struck && index > s.plan.at);
    if (!hit)
        return Verdict::Proceed;
    s.struck = true;
    switch (s.plan.mode) {
    case FaultMode::IoError:
        return Verdict::Fail;
    case FaultMode::DiskFull:
        // A write on a full disk leaves its first half behind; the other calls change nothing.
        return call == Call::Write ? Verdict::HalfThenFail : Verdict::Fail;
    case FaultMode::Crash:
        s.crashed = true;
        // For a write the loss is left to faultWrite, which must first log the two halves.
        if (call == Call::Write)
            return Verdict::CrashHalves;
        loseUnsyncedChanges();
        return Verdict::Fail;
    case FaultMode::Pause:
        // Pausing after the call takes precedence over pausing in the middle of a write.
        if (s.plan.pauseAfterCall)
            return Verdict::ProceedThenPause;
        if (call == Call::Write && s.plan.pauseMidWrite)
            return Verdict::HalfThenPause;
        announcePauseAndWait();
        return Verdict::Fail;
    case FaultMode::Off:
        break;
    }
    return Verdict::Proceed;
}

int failureCode(Call call) {
    return state().plan.mode == FaultMode::DiskFull && !state().crashed ? SQLITE_FULL
                                                                        : ioErrorOf(call);
}

// A write through to the real file, remembered until the file is synced.
int loggedWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    FaultFile* file = reinterpret_cast<FaultFile*>(f);
    // A nameless temporary file could not be reopened by name for the undo, so its changes are not
    // logged.
    if (file->name != nullptr) {
        PendingChange change;
        change.offset = offset;
        // Size and old bytes have to be taken before the real write replaces them.
        file->real->pMethods->xFileSize(file->real, &change.oldSize);
        // How much of the range already existed. With 50 bytes at 80 in a file of 100 it is
        // min(50, 20) = 20; at 120 it is min(50, -20), raised to 0.
        const sqlite3_int64 existing =
            std::max<sqlite3_int64>(0, std::min<sqlite3_int64>(amount, change.oldSize - offset));
        change.oldBytes.resize(static_cast<std::size_t>(existing));
        if (existing > 0)
            file->real->pMethods->xRead(file->real, change.oldBytes.data(),
                                        static_cast<int>(existing), offset);
        const char* bytes = static_cast<const char*>(data);
        change.newBytes.assign(bytes, bytes + amount);
        state().pending[file->name].push_back(std::move(change));
    }
    return file->real->pMethods->xWrite(file->real, data, amount, offset);
}

// Closing is no sync: the file's logged changes stay pending and can still be lost in a later
// crash.
int faultClose(sqlite3_file* f) {
    const int rc = realOf(f)->pMethods->xClose(realOf(f));
    f->pMethods = nullptr;
    return rc;
}

// Reads are neither counted nor refused. On a handle still open after a crash they show the file
// as the power loss left it.
int faultRead(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return realOf(f)->pMethods->xRead(realOf(f), data, amount, offset);
}

int faultWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    // An odd amount gives the extra byte to the second half: 5 splits into 2 and 3.
    const int half = amount / 2;
    switch (judge(Call::Write)) {
    case Verdict::Proceed:
        return loggedWrite(f, data, amount, offset);
    case Verdict::ProceedThenPause:
        loggedWrite(f, data, amount, offset);
        announcePauseAndWait();
        return SQLITE_IOERR_WRITE;
    case Verdict::Fail:
        return failureCode(Call::Write);
    case Verdict::HalfThenFail:
        loggedWrite(f, data, half, offset);
        return SQLITE_FULL;
    case Verdict::HalfThenPause:
        loggedWrite(f, data, half, offset);
        announcePauseAndWait();
        return SQLITE_IOERR_WRITE;
    // Logged as two changes, the halves get separate draws, so the crash can leave a torn write
    // with just one of them on disk.
    case Verdict::CrashHalves:
        loggedWrite(f, data, half, offset);
        loggedWrite(f, static_cast<const char*>(data) + half, amount - half, offset + half);
        loseUnsyncedChanges();
        return SQLITE_IOERR_WRITE;
    }
    return SQLITE_IOERR_WRITE;
}

// Runs a call the verdict lets through, pausing after it when the plan says so.
template <typename Work> int proceed(Verdict verdict, Work&& work) {
    // The work is finished, its log upkeep included, before the process stands still.
    const int rc = work();
    if (verdict == Verdict::ProceedThenPause)
        announcePauseAndWait();
    return rc;
}

// The half-write verdicts are given only to writes, so the other calls need no more than this yes
// or no.
bool letThrough(Verdict verdict) {
    return verdict == Verdict::Proceed || verdict == Verdict::ProceedThenPause;
}

int faultTruncate(sqlite3_file* f, sqlite3_int64 size) {
    const Verdict verdict = judge(Call::Truncate);
    if (!letThrough(verdict))
        return failureCode(Call::Truncate);
    FaultFile* file = reinterpret_cast<FaultFile*>(f);
    if (file->name != nullptr) {
        PendingChange change;
        change.truncate = true;
        change.offset = size;
        file->real->pMethods->xFileSize(file->real, &change.oldSize);
        // Cutting 100 bytes to 60 saves the last 40. A truncation that lengthens the file has no
        // tail, and its undo only shortens it again.
        if (change.oldSize > size) {
            change.oldTail.resize(static_cast<std::size_t>(change.oldSize - size));
            file->real->pMethods->xRead(file->real, change.oldTail.data(),
                                        static_cast<int>(change.oldTail.size()), size);
        }
        state().pending[file->name].push_back(std::move(change));
    }
    return proceed(verdict, [&] { return file->real->pMethods->xTruncate(file->real, size); });
}

int faultSync(sqlite3_file* f, int flags) {
    const Verdict verdict = judge(Call::Sync);
    if (!letThrough(verdict))
        return failureCode(Call::Sync);
    FaultFile* file = reinterpret_cast<FaultFile*>(f);
    return proceed(verdict, [&] {
        const int rc = file->real->pMethods->xSync(file->real, flags);
        // Only a sync that worked makes the changes durable and drops them from the log; after a
        // failed one they can still be lost.
        if (rc == SQLITE_OK && file->name != nullptr)
            state().pending.erase(file->name);
        return rc;
    });
}

int faultFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
// Locks go straight to the real file, so other processes are shut out as usual, also while this
// one is paused.
int faultLock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int faultUnlock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int faultCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int faultFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int faultSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int faultDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}

// Version 1 methods: no shared memory (the record file never uses WAL) and no
// memory mapping, so every change passes through xWrite.
const sqlite3_io_methods faultMethods = {
    1,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int faultOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    FaultFile* file = reinterpret_cast<FaultFile*>(f);
    // SQLite calls xClose after an open, even a failed one, if pMethods is set; null tells it that
    // there is nothing to close.
    file->base.pMethods = nullptr;
    if (state().crashed)
        return SQLITE_CANTOPEN;
    // The space behind FaultFile was reserved through szOsFile in RegisterFaultVfs.
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(FaultFile));
    file->name = name;
    const int rc = realVfs->xOpen(realVfs, name, file->real, flags, outFlags);
    // Decided by the real file's methods and not by rc, so that a failed open which still needs
    // closing is closed through faultClose.
    if (file->real->pMethods != nullptr)
        file->base.pMethods = &faultMethods;
    return rc;
}

int faultDelete(sqlite3_vfs*, const char* name, int syncDir) {
    const Verdict verdict = judge(Call::Delete);
    if (!letThrough(verdict))
        return failureCode(Call::Delete);
    return proceed(verdict, [&] {
        const int rc = realVfs->xDelete(realVfs, name, syncDir);
        // A deletion counts as durable at once. Old entries must go, or a later crash would apply
        // them to a new file of the same name.
        if (rc == SQLITE_OK)
            state().pending.erase(name);
        return rc;
    });
}

int faultAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return realVfs->xAccess(realVfs, name, flags, out);
}
int faultFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return realVfs->xFullPathname(realVfs, name, size, out);
}
int faultRandomness(sqlite3_vfs*, int size, char* out) {
    return realVfs->xRandomness(realVfs, size, out);
}
int faultSleep(sqlite3_vfs*, int micros) {
    return realVfs->xSleep(realVfs, micros);
}
int faultCurrentTime(sqlite3_vfs*, double* out) {
    return realVfs->xCurrentTime(realVfs, out);
}
int faultGetLastError(sqlite3_vfs*, int size, char* out) {
    // The method may be null in the wrapped VFS; 0 then says that there is no error to report.
    return realVfs->xGetLastError ? realVfs->xGetLastError(realVfs, size, out) : 0;
}
int faultCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return realVfs->xCurrentTimeInt64(realVfs, out);
}

} // namespace

void RegisterFaultVfs() {
    if (realVfs != nullptr)
        return;
    sqlite3_initialize();
    // Null asks for the default VFS. This has to come before FaultVfsByDefault changes the
    // default, or the wrapper would find itself.
    realVfs = sqlite3_vfs_find(nullptr);
    faultVfs = sqlite3_vfs{};
    // Version 2 is the one that adds xCurrentTimeInt64.
    faultVfs.iVersion = 2;
    // SQLite allocates this many bytes for each file: our structure and, behind it, the real one.
    faultVfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + realVfs->szOsFile;
    faultVfs.mxPathname = realVfs->mxPathname;
    faultVfs.zName = kFaultVfsName;
    faultVfs.xOpen = faultOpen;
    faultVfs.xDelete = faultDelete;
    faultVfs.xAccess = faultAccess;
    faultVfs.xFullPathname = faultFullPathname;
    faultVfs.xRandomness = faultRandomness;
    faultVfs.xSleep = faultSleep;
    faultVfs.xCurrentTime = faultCurrentTime;
    faultVfs.xGetLastError = faultGetLastError;
    faultVfs.xCurrentTimeInt64 = faultCurrentTimeInt64;
    // The 0 leaves the default alone, so only connections that name this VFS use it.
    sqlite3_vfs_register(&faultVfs, 0);
}

// Also forgets unsynced changes made earlier, so a crash under the new plan can no longer undo
// them.
void SetFaultPlan(const FaultPlan& plan) {
    State& s = state();
    s.plan = plan;
    s.calls = 0;
    s.struck = false;
    s.crashed = false;
    s.pending.clear();
}

// Calls are counted with the plan off too, so a run without faults tells which values of at can be
// reached.
int FaultCallsSeen() {
    return state().calls;
}

bool FaultStruck() {
    return state().struck;
}

// Escapes what would end or alter the path in a URI: "a b" becomes file:a%20b and "?" becomes %3F.
// The bytes are taken as unsigned, so UTF-8 bytes above 0x7F pass unchanged and do not compare as
// below 0x21.
std::string FaultUri(const std::string& path) {
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21) {
            static const char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?vfs=" + kFaultVfsName;
}

std::string PathOfFaultUri(const std::string& uri) {
    // Skips the 5 characters of "file:" and ends at the last "?", which starts the query because
    // FaultUri escapes any in the path.
    const std::string body = uri.substr(5, uri.rfind('?') - 5);
    std::string path;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '%' && i + 2 < body.size()) {
            // The two hex digits after the % form one byte, so "20" gives 32, a space; the loop
            // then steps over them.
            path += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += body[i];
        }
    }
    return path;
}

FaultVfsByDefault::FaultVfsByDefault() {
    RegisterFaultVfs();
    // Registering again with 1 makes it the default, so connections that name no VFS go through it
    // while this object lives.
    sqlite3_vfs_register(&faultVfs, 1);
}

// Makes the real VFS the default again; the fault VFS stays registered and can still be asked for
// by name.
FaultVfsByDefault::~FaultVfsByDefault() {
    sqlite3_vfs_register(realVfs, 1);
}

} // namespace zembrel::testing
