#pragma once

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Typed text kept through the end of the program. When the program ends while
// the edit mode holds text that was not saved (an engine error, the window
// closed, the process told to stop), the title and text are first written to a
// recovery file: beside the record file, or in the user's data folder when that
// fails (always there for a library on a server). At the next start the user
// is asked whether to store it as a record; it is stored in one transaction and
// the recovery file is deleted only after the commit.
//
// A library on a server can go away under the edit mode, and a process can be
// killed outright or a machine lose its power, with no chance to write
// anything as it ends: so while the edit mode holds unsaved text, the file is
// written as the text changes (recovery_keeper.h), and removed once it is
// saved or given up; the end of the program writes that same file. Several
// copies of the program may have the same server library open with the same
// data folder: each keeps a file of its own under a lock held while it runs
// (QLockFile), so that a copy starting meanwhile neither offers nor overwrites
// text another copy is still editing. The library's name, which keys the
// files, is the server's user, host, port and database, never a password.
//
// The file is the user's alone (mode 0600) and is never written or read
// through a link: one that is a link, or not an ordinary file of the user's
// own, is left as it stands and said at the start instead of offered. The
// file is UTF-8 text a person can read: a first line naming it, the title
// after "标题：" on the second, an empty line, then the text exactly as it
// would be stored (line breaks CR LF) to the end of the file.
class QLockFile;

namespace zembrel::main_window {

// UTF-8, as typed; the text in its stored form.
struct UnsavedText {
    std::string title;
    std::string text;

    friend bool operator==(const UnsavedText&, const UnsavedText&) = default;
};

// The hook the edit mode hands its boxes over by: `source` gives the text not
// saved yet, or nothing (browse mode, empty boxes, nothing changed). One
// source at a time, registered by its owner, which removes it when it goes.
// `library` is the record file, or with `onRecordFile` false the name of a
// library on a server; `ownFile` the recovery file this copy holds for that
// library, when it holds one.
void SetUnsavedTextSource(const void* owner, std::string library, bool onRecordFile,
                          std::function<std::optional<UnsavedText>()> source,
                          std::string ownFile = {});
void ClearUnsavedTextSource(const void* owner);

// Writes the recovery file when the source holds unsaved text; the path
// written, or nothing. Never throws: it runs as the program ends.
std::optional<std::string> KeepUnsavedText();

// Where the recovery file of a record file is written: beside it, else in the
// user's data folder (a library on a server: there, by its name; `copy`
// numbers the files of copies of the program running at the same time).
std::string RecoveryFileBeside(const std::string& recordFile);
std::string RecoveryFileInDataFolder(const std::string& library, bool onRecordFile = true,
                                     int copy = 1);
// How many copies of the program on one server library keep files at once.
inline constexpr int kRecoveryCopies = 16;
// The lock a running copy holds on its recovery file of a server library.
std::string RecoveryLockOf(const std::string& recoveryFile);

// The largest recovery file offered at start. A larger one (a text no edit
// box holds: a file planted, or a recovery gone wrong) is never read: it is
// renamed "...recovery-too-large.txt", kept as it is, and the user is told.
inline constexpr qint64 kMaxRecoveryBytes = qint64{64} << 20;

// Writes the file whole or not at all (a temporary name, then a rename).
bool WriteRecoveryFile(const std::string& path, const UnsavedText& unsaved);
// Nothing when the file is missing, is not an ordinary file of this user's
// own (a link, a pipe, another user's file), is larger than kMaxRecoveryBytes
// or is not a recovery file.
std::optional<UnsavedText> ReadRecoveryFile(const std::string& path);

// Stores a record in the library in one transaction; its rowid.
using StoreRecord = std::function<std::int64_t(const std::string& title, const std::string& text)>;

// A recovery file to offer at start: its text with the title as it would be
// stored, and, of a server library, the lock that keeps other copies from
// offering it too while it is offered.
struct RecoveryOffer {
    std::string path;
    UnsavedText unsaved;
    std::shared_ptr<QLockFile> lock;
};
// A recovery file larger than kMaxRecoveryBytes, set aside unread: where it
// was, where it is now (empty when it could not be renamed) and its size.
struct SetAsideRecovery {
    std::string from;
    std::string to;
    qint64 bytes = 0;
};
// What the search found: the first recovery file to offer, or nothing, and
// the files set aside on the way.
struct RecoverySearch {
    std::optional<RecoveryOffer> offer;
    std::vector<SetAsideRecovery> setAside;
};
// Reads files and renames the ones set aside: not on the window's thread. Of
// a server library, only a file no running copy holds is offered.
RecoverySearch FindRecoveryOffer(const std::string& library, bool onRecordFile);
// On the window's thread: tells the user of each file set aside.
void TellSetAside(const RecoverySearch& search);
// Says each place where something else than a file of the user's own stands
// (a link, another user's file): it is neither offered nor touched. Looks
// only at what stands there.
void SayRecoveryFilesNotOwn(const std::string& library, bool onRecordFile);
// The question; true for Yes.
bool AskToStoreRecovered(const RecoveryOffer& offer);
// Deletes the file: only after the commit of its record, or the user's No.
void DropRecoveryFile(const RecoveryOffer& offer);

// At start: when a recovery file exists, asks whether to store it as a record
// and does through `store`; returns the new record's rowid. A No deletes the
// file; a failing store keeps it (its StoreError propagates). One larger than
// kMaxRecoveryBytes is set aside with a message instead, and the next place
// is looked at. Of a server
// library, only a file no running copy holds is offered, one at each start.
std::optional<std::int64_t> AdoptRecoveryFile(const std::string& library, bool onRecordFile,
                                              const StoreRecord& store);

} // namespace zembrel::main_window
