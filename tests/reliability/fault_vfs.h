#pragma once

#include <string>

// A fault-injecting SQLite VFS for tests: a shim over the default VFS,
// registered under kFaultVfsName and chosen per connection through the URI
// parameter vfs= (see FaultUri), so the code under test is unchanged.
//
// The calls that change the disk (write, sync, truncate, delete) are counted
// together in the order they happen, starting at 1 with each SetFaultPlan. A
// plan makes the k-th of them fail, crash or pause:
//  - IoError: the call fails with its own I/O error (SQLITE_IOERR_WRITE, _FSYNC,
//    _TRUNCATE, _DELETE) and does nothing.
//  - DiskFull: the call fails with SQLITE_FULL; a write writes its first half
//    first, as a filling disk does.
//  - Crash: power is lost before the call. Writes and truncations not yet made
//    durable by a sync of their file are dropped (with a seed, a seeded random
//    choice of them, halves of the crashing write included, survives instead),
//    and from then on every changing call fails and nothing reaches the disk.
//    Reopen the file with the default VFS to see what a restart would see.
//  - Pause: the process writes "paused\n" to its standard output before the
//    call (with pauseMidWrite and a write: after its first half; with
//    pauseAfterCall: after the whole call) and waits to be killed.
// With `persistent`, IoError and DiskFull also fail every later call.
namespace zembrel::testing {

inline constexpr const char* kFaultVfsName = "zembrel-fault";

enum class FaultMode { Off, IoError, DiskFull, Crash, Pause };

struct FaultPlan {
    FaultMode mode = FaultMode::Off;
    int at = 0; // 1-based index of the changing call the fault hits
    bool persistent = false;
    unsigned crashSeed = 0; // 0: every unsynced change is lost
    bool pauseMidWrite = false;
    bool pauseAfterCall = false;
};

// Registers the VFS (once; not as the default).
void RegisterFaultVfs();

// Installs a plan and restarts the count of changing calls.
void SetFaultPlan(const FaultPlan& plan);

// Changing calls seen since the last SetFaultPlan.
int FaultCallsSeen();

// True once the plan's fault has struck.
bool FaultStruck();

// The URI that opens `path` through the fault VFS.
std::string FaultUri(const std::string& path);

// The path that FaultUri(path) names.
std::string PathOfFaultUri(const std::string& uri);

// While it lives, the fault VFS is the default one: for code that takes plain
// paths (the command line's import) and opens them itself.
class FaultVfsByDefault {
public:
    FaultVfsByDefault();
    ~FaultVfsByDefault();
    FaultVfsByDefault(const FaultVfsByDefault&) = delete;
    FaultVfsByDefault& operator=(const FaultVfsByDefault&) = delete;
};

} // namespace zembrel::testing
