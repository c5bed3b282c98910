#pragma once

#include "transfer/library.h"
#include "transfer/transfer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Bringing records into the library, in two steps: CheckImport reads the whole
// source and says what an import would do, ApplyImport appends exactly that,
// in one transaction, at the end of the table. A folder's entries are kept
// from the check in a spool (spool.h), so that its many files are read once;
// a file source, read in one sweep, is read again instead (and so is a folder
// when no spool can be written).
//
// Sources (told apart by what they are, not by what the caller says):
// - a JSON export (a file whose name ends in .json, or that starts with "{",
//   after a byte order mark if there is one);
// - another record file (an SQLite database): its records in its order;
// - a folder exported by Zembrel (it holds kIndexFileName): the files in the
//   index's order, titles from the index (or a Markdown file's front matter);
// - any other folder: its .txt and .md files (hidden ones left out) in order
//   of their names, the title from a Markdown file's front matter `title:` or
//   else the file name without its extension, cut to 100 characters;
// - a single .txt or .md file, read as in a folder.
// Only regular files are opened: a FIFO, a device or a socket, as a source,
// an index or a file named in one, is refused unopened.
//
// Every entry must pass the rule the edit boxes follow (store/record_rules.h):
// its title is taken without the white space at its ends (a change the plan
// lists), and a title or text that breaks the rule is listed and left out.
// Texts are taken byte for byte (CR LF and LF as found), without a leading
// byte order mark. A record titled exactly as the seed record is skipped: the
// library has its own. Nothing is ever overwritten.
namespace zembrel::transfer {

class Spool;

enum class SourceKind { Json, RecordFile, IndexedFolder, Folder, TextFile };

// One entry that was changed or refused: where it is in the source (a file
// name, or its position) and what was done or why.
struct ImportNote {
    std::string entry;
    std::string reason;
};

struct ImportPlan {
    std::string source;
    SourceKind kind = SourceKind::Json;
    std::int64_t toAdd = 0;
    // Entries added with a change (a cut title, a dropped byte order mark).
    std::int64_t changed = 0;
    // Entries left out: a title the edit boxes would refuse (empty, more than
    // one line, a control character, over 100 characters), an empty text,
    // not UTF-8, an unreadable file.
    std::int64_t refused = 0;
    std::int64_t seedsSkipped = 0;
    // The first kMaxNotes of each.
    std::vector<ImportNote> changes;
    std::vector<ImportNote> refusals;
    // About the source as a whole.
    std::vector<std::string> remarks;
    // What the entries to add hold, to see at the write that the source is
    // still what was checked, when it is read again.
    std::uint64_t fingerprint = 0;
    // The entries to add as checked, when they were kept.
    std::shared_ptr<const Spool> spool;
};

inline constexpr std::size_t kMaxNotes = 200;

// Reads `source` and plans its import into `library` (which is not touched).
// A source that cannot be read at all, or is the library itself, throws
// TransferError.
ImportPlan CheckImport(const std::string& source, const std::string& library,
                       const Control& control = {});
// The same for any library (library.h); only a record file can be the source
// itself.
ImportPlan CheckImport(const std::string& source, const Library& library,
                       const Control& control = {});

// Appends the planned entries to the record file at `library` in one immediate
// transaction; returns how many. In a file this program made they are marked
// as the last import, to be undone as a whole (store/last_import.h). Entries
// kept in the plan's spool are written as they were checked, whatever changed
// in the source since; a source read again that no longer matches the plan
// writes nothing (TransferError). On cancel or any failure nothing is written
// either (store::OperationCancelled, store::StoreError).
std::int64_t ApplyImport(const std::string& library, const ImportPlan& plan,
                         const Control& control = {});
// The same into any library (library.h), in one transaction of its own; on a
// server the import is marked as the last one where the library keeps the
// mark. `undoable`, when given, hears whether the import can be undone.
std::int64_t ApplyImport(const Library& library, const ImportPlan& plan,
                         const Control& control = {}, bool* undoable = nullptr);

// The plan in words for the user, before the question whether to go on: how
// many will be added, which were changed or refused and why.
std::string DescribePlan(const ImportPlan& plan);

// The same as what the check found, for a report of what was done or not
// done: how many can be imported, which were changed or refused and why.
std::string DescribeCheck(const ImportPlan& plan);

// The window's command that moves the records of the last import into the
// trash (store::Session::undoImport), as the menu and every message name it.
inline constexpr const char* kUndoImportCommand = "撤销导入";

// After an import: how it can be undone (`undoable`), or that it cannot, in a
// record file or a library on a server.
std::string DescribeUndo(bool undoable, bool recordFile = true);

} // namespace zembrel::transfer
