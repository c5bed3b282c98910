#include "store/foreign_objects.h"

#include "store/find_index_objects.h"
#include "store/history.h"
#include "store/last_import.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/title_index.h"
#include "store/trash.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string_view>

namespace zembrel::store {
namespace {

// Names of the schema are compared as the engine compares them: ASCII letters
// without regard to case.
std::string folded(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    return folded(a) == folded(b);
}

// The program's own tables all bear names that begin so.
bool programsTable(std::string_view name) {
    return sameName(name, kTableName) || folded(name).starts_with("zembrel");
}

bool ownObject(const std::string& type, const std::string& name, const std::string& sql) {
    return IsTitleCopyObject(type, name, sql) || IsFindIndexObject(type, name, sql) ||
           IsTrashObject(type, name, sql) || IsLastImportObject(type, name, sql) ||
           IsHistoryObject(type, name, sql);
}

std::string quoted(const std::string& name) {
    return "“" + name + "”";
}

const char* kindOf(const std::string& type) {
    if (type == "trigger")
        return "触发器";
    if (type == "view")
        return "视图";
    if (type == "index")
        return "索引";
    return "表";
}

// The affinity the engine gives a declared column type: only text and none
// store a title or a text exactly as given.
bool keepsTextAsGiven(const std::string& declared) {
    const std::string type = folded(declared);
    if (type.find("int") != std::string::npos)
        return false;
    if (type.find("char") != std::string::npos || type.find("clob") != std::string::npos ||
        type.find("text") != std::string::npos)
        return true;
    return type.empty() || type.find("blob") != std::string::npos;
}

// What makes the record table other than two plain text columns without a key
// or a unique constraint, as said after "表“Zembrel”"; nothing when it is one.
std::optional<std::string> shapeTrouble(SQLite::Database& db) {
    SQLite::Statement columns(db, R"(PRAGMA table_xinfo("Zembrel"))");
    int found = 0;
    while (columns.executeStep()) {
        const std::string name = columns.getColumn(1).getString();
        const std::string type = columns.getColumn(2).getString();
        if (name != "程序名称" && name != "附注")
            return "多了一列" + quoted(name);
        ++found;
        if (columns.getColumn(6).getInt() != 0)
            return "的列" + quoted(name) + "由计算得出";
        if (columns.getColumn(5).getInt() != 0)
            return "以列" + quoted(name) + "为主键";
        if (!keepsTextAsGiven(type))
            return "的列" + quoted(name) + "是 " + type + " 类型，会把像数字的文本存成数字";
    }
    if (found != 2)
        return std::nullopt; // a missing column: the engine names it
    SQLite::Statement indexes(db, R"(PRAGMA index_list("Zembrel"))");
    while (indexes.executeStep()) {
        if (indexes.getColumn(2).getInt() == 0)
            continue;
        const std::string origin = indexes.getColumn(3).getString();
        if (origin == "c")
            return "有唯一索引" + quoted(indexes.getColumn(1).getString());
        return origin == "pk" ? std::string("有主键") : std::string("有唯一约束");
    }
    return std::nullopt;
}

// What stands in the record table's place, when it is not a table of the
// record table's shape: the finding after "记录文件里的" (or "备份里的").
std::optional<std::string> recordTableTrouble(SQLite::Database& db) {
    SQLite::Statement query(
        db, "SELECT type, sql FROM sqlite_master WHERE name = ? COLLATE NOCASE AND type IN "
            "('table', 'view')");
    query.bind(1, kTableName);
    if (!query.executeStep())
        return std::nullopt; // no table at all: the engine says so
    const std::string type = query.getColumn(0).getString();
    const std::string sql = query.getColumn(1).getString();
    const std::string table = quoted(kTableName);
    if (type == "view")
        return table + "是视图而不是表";
    if (folded(sql).starts_with("create virtual table"))
        return table + "是虚拟表";
    if (const std::optional<std::string> shape = shapeTrouble(db))
        return "表" + table + *shape;
    return std::nullopt;
}

constexpr const char* kWontWrite = "，所以 Zembrel 不写这个文件。";

} // namespace

std::optional<std::string> WriteHazard(SQLite::Database& db, Replacing replacing) {
    SQLite::Statement triggers(
        db, "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger'");
    while (triggers.executeStep()) {
        const std::string name = triggers.getColumn(0).getString();
        const std::string table = triggers.getColumn(1).getString();
        if (!programsTable(table) || ownObject("trigger", name, triggers.getColumn(2).getString()))
            continue;
        if (replacing == Replacing::FindIndex && IsFindIndexName(name))
            continue;
        return "记录文件里有不是 Zembrel 建立的触发器" + quoted(name) + "（在" + quoted(table) +
               "上），写入时它会跟着运行，可能改动别的记录" + kWontWrite;
    }
    if (const std::optional<std::string> trouble = recordTableTrouble(db))
        return "记录文件里的" + *trouble + "，写入可能改动别的记录或存成别的内容" + kWontWrite;
    return std::nullopt;
}

void RequireSafeWrites(SQLite::Database& db, Replacing replacing) {
    if (const std::optional<std::string> hazard = WriteHazard(db, replacing))
        throw Refused(*hazard);
}

std::optional<std::string> RestoreHazard(SQLite::Database& db) {
    if (const std::optional<std::string> trouble = recordTableTrouble(db))
        return "备份里的" + *trouble;
    SQLite::Statement objects(db, "SELECT type, name, tbl_name, sql FROM sqlite_master");
    while (objects.executeStep()) {
        const std::string type = objects.getColumn(0).getString();
        const std::string name = objects.getColumn(1).getString();
        const std::string table = objects.getColumn(2).getString();
        const std::string sql = objects.getColumn(3).getString();
        // The engine's own: statistics, and the indexes of constraints, which
        // the record table's shape and the exact statements of the program's
        // tables already account for.
        if (folded(name).starts_with("sqlite_"))
            continue;
        if ((type == "table" || type == "view") && sameName(name, kTableName))
            continue; // looked at above
        if (ownObject(type, name, sql))
            continue;
        std::string where;
        if (type == "trigger" || type == "index")
            where = "（在" + quoted(table) + "上）";
        if (folded(name).starts_with("zembrel"))
            return "备份里的" + std::string(kindOf(type)) + quoted(name) + where +
                   "与 Zembrel 建立的不同";
        return "备份里有 Zembrel 不会建立的" + std::string(kindOf(type)) + quoted(name) + where;
    }
    return std::nullopt;
}

void WriteGuard::require(SQLite::Database& db) {
    const std::int64_t cookie = db.execAndGet("PRAGMA schema_version").getInt64();
    if (cookie != cookie_) {
        hazard_ = WriteHazard(db);
        cookie_ = cookie;
    }
    if (hazard_)
        throw Refused(*hazard_);
}

} // namespace zembrel::store
