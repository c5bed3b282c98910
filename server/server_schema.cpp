#include "server/server_schema.h"

#include "find/character_query.h"

#include <string>

namespace zembrel::server {

const char* const kCreateLastImport = R"(CREATE TABLE zembrel_last_import (
    first_id bigint NOT NULL,
    last_id bigint NOT NULL,
    imported_at timestamptz NOT NULL DEFAULT now()))";

namespace {

// Held while the tables are looked at and made, so that two programs meeting
// the same empty database make them once.
constexpr const char* kLockSchema = "SELECT pg_advisory_xact_lock(hashtext('zembrel schema'))";

// The tables and views in the connection's current schema.
constexpr const char* kSelectTables = R"(
SELECT c.relname FROM pg_catalog.pg_class c
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v', 'm', 'f')
ORDER BY c.relname)";

constexpr const char* kCreateSchema[] = {
    R"(CREATE TABLE zembrel_schema (
    version integer NOT NULL,
    changes bigint NOT NULL,
    records bigint NOT NULL,
    logged_from bigint NOT NULL DEFAULT 0))",
    // Which records each change touched, by the counter after it.
    R"(CREATE TABLE zembrel_changes (
    change bigint NOT NULL,
    record_id bigint NOT NULL))",
    R"(CREATE INDEX zembrel_changes_change ON zembrel_changes (change))",
    R"(CREATE TABLE "Zembrel" (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "程序名称" text NOT NULL DEFAULT '',
    "附注" text NOT NULL DEFAULT '',
    CONSTRAINT "Zembrel_title_length" CHECK (char_length("程序名称") <= 100)))",
    // Finds the seed record (and any title) without a scan of the table.
    R"(CREATE INDEX "Zembrel_title" ON "Zembrel" ("程序名称", id))",
    R"(CREATE TABLE zembrel_trash (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    record_id bigint NOT NULL,
    "程序名称" text NOT NULL,
    "附注" text NOT NULL,
    deleted_at timestamptz NOT NULL DEFAULT now()))",
    R"(CREATE FUNCTION zembrel_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE zembrel_schema SET changes = changes + 1;
    PERFORM pg_notify('zembrel_changed', '');
    RETURN NULL;
END
$$)",
    R"(CREATE TRIGGER zembrel_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON "Zembrel"
    FOR EACH STATEMENT EXECUTE FUNCTION zembrel_changed())",
    // The number of records, so that a start need not count a large table.
    R"(CREATE FUNCTION zembrel_added() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE zembrel_schema SET records = records + (SELECT count(*) FROM added);
    RETURN NULL;
END
$$)",
    R"(CREATE FUNCTION zembrel_removed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE zembrel_schema SET records = records - (SELECT count(*) FROM removed);
    RETURN NULL;
END
$$)",
    // A table emptied at once names no record: the log starts anew.
    R"(CREATE FUNCTION zembrel_emptied() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE zembrel_schema SET records = 0, logged_from = changes;
    RETURN NULL;
END
$$)",
    // Logs the records a statement touched under the counter it raised (the
    // trigger zembrel_changed comes first, by name). Writers queue on the
    // counter's row, so a reader sees the log of every change up to the
    // counter it sees. Every thousandth change forgets those more than
    // 10,000 old; logged_from says from where the log is whole.
    R"(CREATE FUNCTION zembrel_logged() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    counter bigint;
BEGIN
    SELECT changes INTO counter FROM zembrel_schema;
    IF TG_OP = 'INSERT' THEN
        INSERT INTO zembrel_changes SELECT counter, id FROM added;
    ELSIF TG_OP = 'DELETE' THEN
        INSERT INTO zembrel_changes SELECT counter, id FROM removed;
    ELSE
        INSERT INTO zembrel_changes SELECT counter, id FROM added UNION SELECT counter, id FROM removed;
    END IF;
    IF counter % 1000 = 0 THEN
        DELETE FROM zembrel_changes WHERE change <= counter - 10000;
        UPDATE zembrel_schema SET logged_from = greatest(logged_from, counter - 10000);
    END IF;
    RETURN NULL;
END
$$)",
    R"(CREATE TRIGGER zembrel_logged_added AFTER INSERT ON "Zembrel"
    REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION zembrel_logged())",
    R"(CREATE TRIGGER zembrel_logged_removed AFTER DELETE ON "Zembrel"
    REFERENCING OLD TABLE AS removed FOR EACH STATEMENT EXECUTE FUNCTION zembrel_logged())",
    R"(CREATE TRIGGER zembrel_logged_updated AFTER UPDATE ON "Zembrel"
    REFERENCING OLD TABLE AS removed NEW TABLE AS added
    FOR EACH STATEMENT EXECUTE FUNCTION zembrel_logged())",
    R"(CREATE TRIGGER zembrel_added AFTER INSERT ON "Zembrel" REFERENCING NEW TABLE AS added
    FOR EACH STATEMENT EXECUTE FUNCTION zembrel_added())",
    R"(CREATE TRIGGER zembrel_removed AFTER DELETE ON "Zembrel" REFERENCING OLD TABLE AS removed
    FOR EACH STATEMENT EXECUTE FUNCTION zembrel_removed())",
    R"(CREATE TRIGGER zembrel_emptied AFTER TRUNCATE ON "Zembrel"
    FOR EACH STATEMENT EXECUTE FUNCTION zembrel_emptied())",
    R"(CREATE TRIGGER zembrel_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON zembrel_trash
    FOR EACH STATEMENT EXECUTE FUNCTION zembrel_changed())",
};

// Who changed each record last and when, who deleted each trashed one, and
// the versions that saves in place replaced (server_schema.h). A library
// made before them gets them from its owner's next start; the columns start
// empty for what was there, since nobody knows.
constexpr const char* kCreateHistory[] = {
    R"(ALTER TABLE "Zembrel" ADD COLUMN changed_by text, ADD COLUMN changed_at timestamptz)",
    R"(ALTER TABLE "Zembrel" ALTER COLUMN changed_by SET DEFAULT current_user,
    ALTER COLUMN changed_at SET DEFAULT now())",
    R"(ALTER TABLE zembrel_trash ADD COLUMN deleted_by text)",
    R"(ALTER TABLE zembrel_trash ALTER COLUMN deleted_by SET DEFAULT current_user)",
    R"(CREATE TABLE zembrel_history (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    record_id bigint,
    trash_id bigint,
    "程序名称" text NOT NULL,
    "附注" text NOT NULL,
    saved_at timestamptz,
    saved_by text,
    replaced_at timestamptz NOT NULL DEFAULT now()))",
    R"(CREATE INDEX zembrel_history_record ON zembrel_history (record_id))",
    R"(CREATE INDEX zembrel_history_trash ON zembrel_history (trash_id))",
};

constexpr const char* kCreateCharacterIndexes[] = {
    R"(CREATE INDEX "Zembrel_title_characters" ON "Zembrel"
    USING gin (zembrel_characters("程序名称")))",
    R"(CREATE INDEX "Zembrel_text_characters" ON "Zembrel" USING gin (zembrel_characters("附注")))",
};

// A text of a few KB has a few hundred different pairs. Each write puts them
// into the index at once, which costs a save about 2 ms more than a list of
// pending entries would; such a list is read through by every find, and
// merged, some hundred texts at a time, by whichever save finds it full.
constexpr const char* kCreatePairIndexes[] = {
    R"(CREATE INDEX "Zembrel_title_pairs" ON "Zembrel" USING gin (zembrel_pairs("程序名称"))
    WITH (fastupdate = off))",
    R"(CREATE INDEX "Zembrel_text_pairs" ON "Zembrel" USING gin (zembrel_pairs("附注"))
    WITH (fastupdate = off))",
};

// Texts are kept compressed with LZ4 where the server has it: a scan of every
// text for a find spends most of its time unpacking them, and LZ4 unpacks
// several times faster than the server's default.
constexpr const char* kFastCompression[] = {
    "SAVEPOINT compression",
    R"(ALTER TABLE "Zembrel" ALTER COLUMN "附注" SET COMPRESSION lz4)",
};

} // namespace

namespace {

// Every column the program reads; the server names a missing one.
constexpr const char* kCheckColumns[] = {
    "SELECT version, changes, records FROM zembrel_schema LIMIT 0",
    R"(SELECT id, "程序名称", "附注" FROM "Zembrel" LIMIT 0)",
    R"(SELECT id, record_id, "程序名称", "附注", deleted_at FROM zembrel_trash LIMIT 0)",
};
constexpr const char* kCheckHistoryColumns[] = {
    R"(SELECT changed_by, changed_at FROM "Zembrel" LIMIT 0)",
    R"(SELECT deleted_by FROM zembrel_trash LIMIT 0)",
    R"(SELECT id, record_id, trash_id, "程序名称", "附注", saved_at, saved_by, replaced_at
    FROM zembrel_history LIMIT 0)",
};

void rollbackQuietly(Connection& connection) {
    try {
        if (connection.alive())
            connection.exec("ROLLBACK");
    } catch (const ServerError&) {
    }
}

// Whether this user may make tables where the library's go, and where that is.
constexpr const char* kMayCreate =
    "SELECT coalesce(has_schema_privilege(current_schema(), 'CREATE'), false), "
    "coalesce(current_schema(), ''), current_user";

// Every right that a write and the triggers it sets off use, table by table;
// a lock of a row (SELECT ... FOR UPDATE) asks UPDATE. The log of changes and
// the history are missing from libraries made before them.
constexpr const char* kMayWrite = R"(
SELECT current_setting('transaction_read_only') = 'off' AND bool_and(coalesce(
    has_table_privilege(to_regclass(t.name), p.privilege),
    t.name IN ('zembrel_changes', 'zembrel_history')))
FROM (VALUES ('zembrel_schema', 'SELECT,UPDATE'),
             ('"Zembrel"', 'SELECT,INSERT,UPDATE,DELETE'),
             ('zembrel_trash', 'SELECT,INSERT,UPDATE,DELETE'),
             ('zembrel_changes', 'SELECT,INSERT,DELETE'),
             ('zembrel_history', 'SELECT,INSERT,UPDATE,DELETE')) t (name, privileges),
     unnest(string_to_array(t.privileges, ',')) p (privilege))";

// The rights of a member on each table, to read and to write; the write
// rights are the ones kMayWrite asks. The identities come from the tables'
// own sequences, which need no right of their own.
struct MemberRights {
    const char* table;
    const char* read;
    const char* write;
};
constexpr MemberRights kMemberRights[] = {
    {"zembrel_schema", "SELECT", "SELECT, UPDATE"},
    {"\"Zembrel\"", "SELECT", "SELECT, INSERT, UPDATE, DELETE"},
    {"zembrel_trash", "SELECT", "SELECT, INSERT, UPDATE, DELETE"},
    {"zembrel_changes", "SELECT", "SELECT, INSERT, DELETE"},
    {"zembrel_history", "SELECT", "SELECT, INSERT, UPDATE, DELETE"},
    // Only imports and their undoing use it; a member without it imports
    // for good.
    {"zembrel_last_import", "SELECT", "SELECT, INSERT, DELETE"},
};

// Whether this user owns (or acts as the owner of) every table of the
// library, and who owns the records.
constexpr const char* kOwnsTables = R"(
SELECT coalesce(bool_and(pg_has_role(current_user, c.relowner, 'USAGE')), false),
       coalesce(max(pg_get_userbyid(c.relowner)) FILTER (WHERE c.relname = 'Zembrel'), ''),
       current_user
FROM pg_catalog.pg_class c
WHERE c.oid IN (to_regclass('zembrel_schema'), to_regclass('"Zembrel"'),
                to_regclass('zembrel_trash'), to_regclass('zembrel_changes'),
                to_regclass('zembrel_history')))";

// Runs a statement about `role`, which the server quotes as an identifier
// (a role cannot be a bound value of GRANT).
void runStatement(Connection& connection, const char* making, const std::string& role) {
    const Result statement = connection.exec(making, role);
    connection.exec(std::string(statement.text(0, 0)).c_str());
}

void execFor(Connection& connection, const std::string& form, const std::string& role) {
    const Result statement = connection.exec("SELECT format($1, $2::text)", form, role);
    connection.exec(std::string(statement.text(0, 0)).c_str());
}

void grant(Connection& connection, const std::string& role, bool readOnly) {
    if (connection.exec("SELECT count(*) FROM pg_catalog.pg_roles WHERE rolname = $1", role)
            .integer(0, 0) == 0)
        throw NoSuchRole(0,
                         connection.name() + "：服务器上没有用户（角色）“" + role +
                             "”。请数据库管理员先建立它（CREATE ROLE … LOGIN）。",
                         {}, false);
    const Result owns = connection.exec(kOwnsTables);
    if (owns.text(0, 0) != "t")
        throw NotTheOwner(42501,
                          connection.name() + "：只有资料库的所有者“" +
                              std::string(owns.text(0, 1)) + "”才能给成员授权，用户“" +
                              std::string(owns.text(0, 2)) +
                              "”不能。请所有者运行“zembrel --server 地址 --grant " + role + "”。",
                          "42501", false);
    for (const MemberRights& rights : kMemberRights) {
        if (connection.exec("SELECT to_regclass($1) IS NULL", std::string(rights.table))
                .text(0, 0) == "t")
            continue; // a library made before the log of changes or the history
        const std::string on = std::string(" ON ") + rights.table + " ";
        execFor(connection, "REVOKE ALL" + on + "FROM %I", role);
        execFor(connection,
                std::string("GRANT ") + (readOnly ? rights.read : rights.write) + on + "TO %I",
                role);
    }
    // Where the database or the schema is closed to those not named.
    if (connection.exec("SELECT has_database_privilege($1, current_database(), 'CONNECT')", role)
            .text(0, 0) != "t")
        runStatement(connection,
                     "SELECT format('GRANT CONNECT ON DATABASE %I TO %I', "
                     "current_database(), $1::text)",
                     role);
    if (connection.exec("SELECT has_schema_privilege($1, current_schema(), 'USAGE')", role)
            .text(0, 0) != "t")
        runStatement(connection,
                     "SELECT format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), $1::text)",
                     role);
}

void requireMayCreate(Connection& connection) {
    const Result may = connection.exec(kMayCreate);
    if (may.text(0, 0) == "t")
        return;
    const std::string schema =
        may.text(0, 1).empty() ? std::string("public") : std::string(may.text(0, 1));
    throw ServerError(42501,
                      connection.name() + "：数据库里还没有资料库，而用户“" +
                          std::string(may.text(0, 2)) + "”无权在模式“" + schema +
                          "”中建表，无法建立资料库。资料库须由有建表权限的用户（将来的"
                          "资料库所有者）第一次启动 Zembrel 来建立；建好后，由所有者运行"
                          "“zembrel --server 地址 --grant " +
                          std::string(may.text(0, 2)) + "”给这个用户所需的权限。",
                      "42501", false);
}

int prepare(Connection& connection) {
    connection.exec(kLockSchema);
    const Result tables = connection.exec(kSelectTables);
    if (tables.rows() == 0) {
        requireMayCreate(connection);
        for (const char* statement : kCreateSchema)
            connection.exec(statement);
        for (const char* statement : kCreateHistory)
            connection.exec(statement);
        connection.exec(kCreateLastImport);
        // Characters are whole only in text kept as UTF-8.
        if (connection.exec("SELECT current_setting('server_encoding')").text(0, 0) == "UTF8") {
            connection.exec(find::kCharactersFunction);
            for (const char* statement : kCreateCharacterIndexes)
                connection.exec(statement);
            connection.exec(find::kPairsFunction);
            for (const char* statement : kCreatePairIndexes)
                connection.exec(statement);
        }
        try {
            for (const char* statement : kFastCompression)
                connection.exec(statement);
        } catch (const ServerError& e) {
            if (e.connectionLost())
                throw;
            connection.exec("ROLLBACK TO SAVEPOINT compression");
        }
        const std::string version = Param(kSchemaVersion);
        connection.exec("INSERT INTO zembrel_schema (version, changes, records) VALUES ($1, 0, 0)",
                        version);
        return kSchemaVersion;
    }
    bool ours = false;
    for (int row = 0; row < tables.rows(); ++row)
        ours = ours || tables.text(row, 0) == "zembrel_schema";
    if (!ours)
        throw ForeignDatabase(0,
                              connection.name() + "：数据库里有别的表（例如“" +
                                  std::string(tables.text(0, 0)) +
                                  "”），不是 Zembrel 的资料库；没有做任何改动。",
                              {}, false);
    const Result version = connection.exec("SELECT version FROM zembrel_schema");
    if (version.rows() != 1)
        throw ForeignDatabase(0, connection.name() + "：表 zembrel_schema 里没有唯一的版本号。", {},
                              false);
    const auto found = static_cast<int>(version.integer(0, 0));
    if (found < kSchemaVersion)
        throw ForeignDatabase(
            0, connection.name() + "：资料库的版本 " + std::to_string(found) + " 无法识别。", {},
            false);
    if (found == kSchemaVersion) {
        for (const char* check : kCheckColumns)
            connection.exec(check);
        if (!KeepsHistory(connection) && connection.exec(kOwnsTables).text(0, 0) == "t")
            for (const char* statement : kCreateHistory)
                connection.exec(statement);
        if (KeepsHistory(connection))
            for (const char* check : kCheckHistoryColumns)
                connection.exec(check);
    }
    return found;
}

} // namespace

bool KeepsHistory(Connection& connection) {
    return connection.exec("SELECT to_regclass('zembrel_history') IS NOT NULL").text(0, 0) == "t";
}

bool LogsChanges(Connection& connection) {
    return connection
               .exec("SELECT to_regclass('zembrel_changes') IS NOT NULL AND EXISTS (SELECT 1 "
                     "FROM pg_trigger WHERE tgname = 'zembrel_logged_updated' AND tgrelid = "
                     "to_regclass('\"Zembrel\"'))")
               .text(0, 0) == "t";
}

bool FindsByCharacters(Connection& connection) {
    return connection
               .exec("SELECT current_setting('server_encoding') = 'UTF8' AND "
                     "to_regprocedure('zembrel_characters(text)') IS NOT NULL AND "
                     "to_regclass('\"Zembrel_text_characters\"') IS NOT NULL AND "
                     "to_regclass('\"Zembrel_title_characters\"') IS NOT NULL")
               .text(0, 0) == "t";
}

bool FindsByPairs(Connection& connection) {
    return connection
               .exec("SELECT current_setting('server_encoding') = 'UTF8' AND "
                     "to_regprocedure('zembrel_pairs(text)') IS NOT NULL AND "
                     "to_regclass('\"Zembrel_text_pairs\"') IS NOT NULL AND "
                     "to_regclass('\"Zembrel_title_pairs\"') IS NOT NULL")
               .text(0, 0) == "t";
}

bool MayWrite(Connection& connection) {
    return connection.exec(kMayWrite).text(0, 0) == "t";
}

void GrantRights(Connection& connection, const std::string& role, bool readOnly) {
    connection.exec("BEGIN");
    try {
        grant(connection, role, readOnly);
        connection.exec("COMMIT");
    } catch (...) {
        rollbackQuietly(connection);
        throw;
    }
}

int PrepareSchema(Connection& connection) {
    connection.exec("BEGIN");
    try {
        const int version = prepare(connection);
        connection.exec("COMMIT");
        return version;
    } catch (...) {
        rollbackQuietly(connection);
        throw;
    }
}

} // namespace zembrel::server
