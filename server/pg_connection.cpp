/*
 * Wraps libpq so that connections, statements and rows become C++ objects, and failures become
 * exceptions. The Connection constructor opens the link and sorts a failed attempt into a
 * ConnectFailure; after that, statements pass through run(), which waits for the server's answer
 * and hands it to a Result. A failed statement or a failed read of notifications ends in fail(),
 * the place that turns libpq's error state into a ServerError. A Result owns its rows alone, so
 * views taken from it last only as long as it does.
 */
#include "server/pg_connection.h"

#include <libpq-fe.h>

#include <charconv>
#include <utility>

namespace zembrel::server {
namespace {

// How long a connection attempt waits for an answer, unless the address says
// otherwise.
constexpr const char* kConnectTimeoutSeconds = "10";

// libpq ends its messages with a newline, which would break up the longer messages built from
// them. Null gives an empty string, which fail() relies on.
std::string trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// "23514" gives 23514, while "42P01" holds a letter and gives 0, as an empty state does.
int codeOf(const std::string& sqlState) {
    int code = 0;
    for (const char c : sqlState) {
        if (c < '0' || c > '9')
            return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

// The keywords of a connection: defaults first, then what the user gave
// (expanded, so that its own keywords win), then a typed password.
struct Keywords {
    // The lists keep bare pointers into `address`, which must outlive this object.
    explicit Keywords(const ServerAddress& address) {
        add("connect_timeout", kConnectTimeoutSeconds);
        add("fallback_application_name", "zembrel");
        // Passed with expand_dbname set to 1, so libpq unpacks a whole URI or key=value string
        // here. Of a keyword named twice the later one counts, hence the order of these calls.
        add("dbname", address.conninfo.c_str());
        if (address.password)
            add("password", address.password->c_str());
        keys.push_back(nullptr);
        values.push_back(nullptr);
    }
    void add(const char* key, const char* value) {
        keys.push_back(key);
        values.push_back(value);
    }
    std::vector<const char*> keys;
    std::vector<const char*> values;
};

// True when a server answers at the address at all, whether or not it would
// take this connection (a refused TLS demand is no absent server).
bool answers(const ServerAddress& address) {
    Keywords keywords(address);
    // Overwrites the closing null pair, so that this sslmode comes after the user's own and wins;
    // a new null pair then ends the lists.
    keywords.keys.back() = "sslmode";
    keywords.values.back() = "prefer";
    keywords.keys.push_back(nullptr);
    keywords.values.push_back(nullptr);
    // A malformed address gives PQPING_NO_ATTEMPT, which counts as true here, so the constructor
    // reports Other and not Unreachable.
    return PQpingParams(keywords.keys.data(), keywords.values.data(), 1) != PQPING_NO_RESPONSE;
}

bool holds(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

} // namespace

Result::Result(pg_result* result) : result_(result) {}
Result::~Result() {
    PQclear(result_);
}
Result::Result(Result&& other) noexcept : result_(other.result_) {
    // PQclear ignores null, so the emptied source can still be destroyed.
    other.result_ = nullptr;
}

Result& Result::operator=(Result&& other) noexcept {
    if (this != &other) {
        PQclear(result_);
        result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
}

int Result::rows() const {
    return PQntuples(result_);
}

bool Result::isNull(int row, int column) const {
    return PQgetisnull(result_, row, column) != 0;
}

std::string_view Result::text(int row, int column) const {
    // The view points into the result's own memory: copy it before the Result goes away.
    return {PQgetvalue(result_, row, column),
            static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

std::int64_t Result::integer(int row, int column) const {
    const std::string_view value = text(row, column);
    std::int64_t number = 0;
    // When nothing can be read (a NULL, an empty value, a number out of range) `number` stays 0.
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

std::string ShownAddress(const std::string& conninfo) {
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (!options)
        return "?";
    std::string service, user, host, port, database;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        const std::string_view keyword = option->keyword;
        // Options that the string does not name have a null value; defaults are not filled in.
        const std::string value = option->val ? option->val : "";
        if (keyword == "service")
            service = value;
        else if (keyword == "user")
            user = value;
        else if (keyword == "host" || (keyword == "hostaddr" && host.empty()))
            host = value;
        else if (keyword == "port")
            port = value;
        else if (keyword == "dbname")
            database = value;
    }
    PQconninfoFree(options);
    std::string shown = service.empty() ? "" : "service=" + service;
    if (!host.empty() || !user.empty() || !database.empty()) {
        if (!shown.empty())
            shown += " ";
        // "user=ann host=db port=5433 dbname=lib" becomes "ann@db:5433/lib".
        shown += (user.empty() ? "" : user + "@") + host + (port.empty() ? "" : ":" + port) +
                 (database.empty() ? "" : "/" + database);
    }
    return shown.empty() ? conninfo.substr(0, conninfo.find('=')) : shown;
}

std::string Param(std::int64_t value) {
    return std::to_string(value);
}

Connection::Connection(const ServerAddress& address) {
    const Keywords keywords(address);
    conn_ = PQconnectdbParams(keywords.keys.data(), keywords.values.data(), 1);
    if (!conn_)
        throw ConnectError(ConnectFailure::Other, "out of memory");
    if (PQstatus(conn_) == CONNECTION_OK) {
        name_ = std::string(PQuser(conn_)) + "@" + PQhost(conn_) + ":" + PQport(conn_) + "/" +
                PQdb(conn_);
        // Notices (a table that exists already, ...) are the program's own
        // business, never printed on the user's terminal.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        return;
    }
    // Copied first, because the text belongs to the connection that PQfinish frees.
    const std::string message = trimmed(PQerrorMessage(conn_));
    ConnectFailure failure = ConnectFailure::Other;
    // The password cases come first: they need no second contact with the server, as answers()
    // does.
    if (PQconnectionNeedsPassword(conn_))
        failure = ConnectFailure::NeedsPassword;
    else if (PQconnectionUsedPassword(conn_) &&
             (holds(message, "password authentication failed") || holds(message, "28P01")))
        failure = ConnectFailure::WrongPassword;
    else if (!answers(address))
        failure = ConnectFailure::Unreachable;
    // A constructor that throws gets no destructor call, so the connection is closed here.
    PQfinish(conn_);
    conn_ = nullptr;
    throw ConnectError(failure, message);
}

Connection::~Connection() {
    PQfinish(conn_);
}

Result Connection::run(const char* sql, const std::string* const* params, std::size_t count) {
    std::vector<const char*> values;
    for (std::size_t i = 0; i < count; ++i) {
        // Text parameters are read up to their terminating NUL: a value that
        // holds a NUL byte would be cut short, so it is refused (the server
        // refuses NUL in text too).
        const std::string& param = *params[i];
        if (param.find('\0') != std::string::npos)
            throw ServerError(22021, name_ + ": invalid byte sequence for encoding \"UTF8\": 0x00",
                              "22021", false);
        values.push_back(param.c_str());
    }
    // Null types let the server infer each parameter's type; the last 0 asks for text values,
    // which Result::integer() parses.
    pg_result* result = PQexecParams(conn_, sql, static_cast<int>(count), nullptr, values.data(),
                                     nullptr, nullptr, 0);
    // A null result reads as PGRES_FATAL_ERROR and so reaches fail(), which accepts null.
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return Result(result);
    fail(result);
}

// Takes over `result` and frees it, after copying the state and message out of it. Without a
// result, or with an empty message in it, the connection's own message is used.
void Connection::fail(pg_result* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string sqlState = state ? state : "";
    std::string message = trimmed(result ? PQresultErrorMessage(result) : nullptr);
    if (message.empty())
        message = trimmed(PQerrorMessage(conn_));
    PQclear(result);
    const bool lost = PQstatus(conn_) != CONNECTION_OK;
    throw ServerError(codeOf(sqlState), name_ + ": " + message, sqlState, lost);
}

int Connection::socket() const {
    return PQsocket(conn_);
}

std::vector<int> Connection::notifications() {
    if (!PQconsumeInput(conn_))
        fail(nullptr);
    std::vector<int> senders;
    // PQnotifies returns null once the queue is empty. A process that notified twice is listed
    // twice.
    while (PGnotify* notify = PQnotifies(conn_)) {
        senders.push_back(notify->be_pid);
        PQfreemem(notify);
    }
    return senders;
}

int Connection::backend() const {
    return PQbackendPID(conn_);
}

// This is the state libpq last saw, without asking the server: a link that broke while idle shows
// only once a statement or read fails.
bool Connection::alive() const {
    return PQstatus(conn_) == CONNECTION_OK;
}

} // namespace zembrel::server
