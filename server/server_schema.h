#pragma once

#include "server/pg_connection.h"

#include <string>

// The library's tables on a server. A database that holds no table (in the
// connection's current schema) is given them on first use, in one
// transaction; a database that holds them is checked and never altered; a
// database that holds anything else is refused, untouched.
//
//   zembrel_schema  one row: the schema version, a counter of changes that
//                   every statement changing the records raises (by a
//                   trigger, whoever runs it) and announces on the
//                   kChangeChannel, and the number of records (kept by
//                   triggers too)
//   zembrel_changes the identities each change touched, by the counter
//                   after it, for the last 10,000 or so changes;
//                   zembrel_schema.logged_from is the oldest counter after
//                   which the log is whole
//   "Zembrel"       the records: a bigint identity that is their order and
//                   identity, the title (at most 100 characters, checked by
//                   the server too) and the text, with an index of the
//                   titles
//                   and, where the server keeps text as UTF-8, GIN indexes of
//                   the characters of each field as searching folds them
//                   (zembrel_characters) and of their pairs of adjacent
//                   characters (zembrel_pairs), which let a find pass over
//                   the records that cannot match
//   zembrel_trash   deleted records with their old identity, the time of
//                   the deletion and the role that made it
//   zembrel_history the versions that saves in place replaced: the record
//                   they belong to (or the trash entry that holds it while
//                   it is deleted), the title and text, when and by whom
//                   that text was saved and when it was replaced; "Zembrel"
//                   keeps who changed each record last and when. A library
//                   made before them gets them, in the transaction that
//                   checks the tables, from its owner's next start; until
//                   then it keeps no history
//   zembrel_last_import
//                   the span of identities of the last import, while it can
//                   be undone (server_records.h); missing from libraries made
//                   before it, until their owner imports
namespace zembrel::server {

// The version of the tables this program makes and understands.
inline constexpr int kSchemaVersion = 1;

// The channel on which every change of the records is announced.
inline constexpr const char* kChangeChannel = "zembrel_changed";

// Makes the mark of the last import (zembrel_last_import).
extern const char* const kCreateLastImport;

// A database that holds tables of something else.
class ForeignDatabase : public ServerError {
public:
    using ServerError::ServerError;
};

// Makes or checks the tables. Returns the version found: kSchemaVersion, or a
// newer one (a later program made the tables; they may be read, never
// written). Throws ForeignDatabase, or ServerError (one that says so in
// words when the database is empty and this user may not make tables in it).
int PrepareSchema(Connection& connection);

// True when this user may change the library, the tables being there: every
// right on every table that a write and its triggers change, on a server
// that takes writes. The identities come from the tables' own sequences,
// which a write uses without rights of its own on them.
bool MayWrite(Connection& connection);

// The library's owner gives `role` the rights a member needs: to read the
// library, and unless `readOnly` to change it (mayWrite's rights); any other
// right the role held on the tables is taken back. One transaction. Throws
// NoSuchRole when there is no such role, NotTheOwner when this user does not
// own the tables, ServerError for any other failure.
class NoSuchRole : public ServerError {
public:
    using ServerError::ServerError;
};
class NotTheOwner : public ServerError {
public:
    using ServerError::ServerError;
};
void GrantRights(Connection& connection, const std::string& role, bool readOnly);

// True when the library keeps the history (zembrel_history and who changed
// what and when).
bool KeepsHistory(Connection& connection);

// True when the library logs which records each change touched
// (zembrel_changes), so that a list can be brought up to date with only
// them.
bool LogsChanges(Connection& connection);

// True when the library has the indexes of characters, so that a find may ask
// them first.
bool FindsByCharacters(Connection& connection);

// True when the library has the indexes of pairs of characters too. A library
// made before them finds by the characters alone.
bool FindsByPairs(Connection& connection);

} // namespace zembrel::server
