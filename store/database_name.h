#pragma once

#include <string>

namespace zembrel::store {

// A database name as the engine reads it: either a plain file path, or an
// SQLite URI ("file:/dir/DuVidazo.mdb?vfs=name") whose path part names the file
// and whose query chooses how the engine opens it.
struct DatabaseName {
    // The file system path of the file (a URI's path part, %HH decoded).
    std::string file;
    // For a URI: "file:" and the path part as written; empty for a plain path.
    std::string uriPath;
    // For a URI: everything from the first '?' or '#' on, as written.
    std::string uriQuery;

    bool isUri() const { return !uriPath.empty(); }

    // The name of a sibling file whose file name is this one's followed by
    // `suffix` (plain characters, nothing to escape), with the same query.
    std::string withSuffix(const std::string& suffix) const;
};

// Splits a database name the way the engine does when URIs are enabled: a name
// starting with "file:" is a URI, anything else a plain path. An authority
// ("file://localhost/...") is dropped; the engine itself refuses any authority
// but an empty one or "localhost".
DatabaseName SplitDatabaseName(const std::string& name);

} // namespace zembrel::store
