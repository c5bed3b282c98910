#pragma once

#include "store/store_error.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

// The one place where the program talks to a PostgreSQL server (libpq). A
// connection is made from what the user gave (a connection URI, a
// "key=value" string or "service=name"), with libpq's own defaults and
// sources for everything left out: the password file, PGPASSWORD, the service
// file, and sslmode "prefer" (TLS whenever the server offers it), while a
// "sslmode=require" or "verify-full" given by the user is honoured.
//
// Every statement is sent with its values bound as parameters, in text form;
// SQL text is never built from a value.
//
// Nothing waits on the server for long: a connection attempt and every
// statement get AnswerLimit() (10 s). A statement still unanswered then is
// cancelled, its connection dropped, and ServerTimeout thrown; the server
// itself ends a statement that runs longer (statement_timeout, set at
// connect), should the cancel never reach it.
namespace zembrel::server {

// A failure the server or libpq reported. code() is the SQLSTATE read as a
// number where it is all digits (23514 for a violated check), else 0; text()
// names the server and carries libpq's message.
class ServerError : public store::StoreError {
public:
    ServerError(int code, std::string text, std::string sqlState, bool connectionLost)
        : StoreError(code, std::move(text)), sqlState_(std::move(sqlState)),
          connectionLost_(connectionLost) {}

    const std::string& sqlState() const noexcept { return sqlState_; }
    // True when the connection to the server broke (the server went away).
    bool connectionLost() const noexcept { return connectionLost_; }

private:
    std::string sqlState_;
    bool connectionLost_;
};

// A statement the server did not answer within AnswerLimit(): cancelled, and
// its connection dropped, as if it had broken (connectionLost()). A
// transaction it was part of is lost; whether a COMMIT so lost was stored
// must be asked anew.
class ServerTimeout : public ServerError {
public:
    ServerTimeout(std::string text, std::string sqlState)
        : ServerError(0, std::move(text), std::move(sqlState), true) {}
};

// A statement given up because its caller asked (Connection::watch): cancelled,
// and its connection dropped.
class Stopped : public ServerError {
public:
    explicit Stopped(std::string text) : ServerError(0, std::move(text), {}, true) {}
};

// How long the server may take to answer a statement or to take a
// connection: 10 s. One setting of the whole program, read by every thread;
// tests make it short before they connect. libpq counts the connection's
// part in whole seconds, at least 2; an address's own connect_timeout wins.
std::chrono::milliseconds AnswerLimit();
void SetAnswerLimit(std::chrono::milliseconds limit);

// The one seam for tests that lose an answer: called on the sending thread
// with every statement right after it went out, before its answer is read,
// with the connection's socket and server process. The program never sets
// it.
using SentHook = void (*)(const char* sql, int socket, int backend);
void SetSentHook(SentHook hook);

// Why a connection could not be made.
enum class ConnectFailure {
    Unreachable,   // no server answers there
    NeedsPassword, // the server asks for a password and none was given
    WrongPassword, // the server refused the password given
    Other          // anything else (unknown database, refused TLS, bad URI)
};

class ConnectError : public ServerError {
public:
    ConnectError(ConnectFailure failure, std::string text)
        : ServerError(0, std::move(text), {}, false), failure_(failure) {}
    ConnectFailure failure() const noexcept { return failure_; }

private:
    ConnectFailure failure_;
};

// Where a library is kept: what the user gave, and a password when one was
// typed (held in memory only, never written anywhere).
struct ServerAddress {
    std::string conninfo;
    std::optional<std::string> password;
};

// A result of a statement: rows of text values.
class Result {
public:
    explicit Result(pg_result* result);
    ~Result();
    Result(Result&& other) noexcept;
    Result& operator=(Result&& other) noexcept;
    Result(const Result&) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    // A text value; a NULL reads as empty.
    std::string_view text(int row, int column) const;
    std::int64_t integer(int row, int column) const;

private:
    pg_result* result_;
};

class Connection {
public:
    // Connects; throws ConnectError.
    explicit Connection(const ServerAddress& address);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement with its parameters bound; throws ServerError.
    template <typename... Params> Result exec(const char* sql, const Params&... params) {
        const std::string* list[] = {&params..., nullptr};
        return run(sql, list, sizeof...(Params));
    }

    // The server as messages name it: user@host:port/database.
    const std::string& name() const { return name_; }
    // The server's socket, for waiting for notifications.
    int socket() const;
    // Reads what the server sent; returns the server processes that sent
    // the notifications that arrived. Throws ServerError when the connection
    // broke.
    std::vector<int> notifications();
    // The server process serving this connection.
    int backend() const;
    // True when the connection is still usable.
    bool alive() const;
    // Makes a statement that waits for its answer give up once *stop turns
    // true (Stopped); nullptr watches nothing. *stop must outlive the
    // statements.
    void watch(const std::atomic<bool>* stop) { stop_ = stop; }

private:
    using Deadline = std::chrono::steady_clock::time_point;

    Result run(const char* sql, const std::string* const* params, std::size_t count);
    void send(const char* sql, const std::vector<const char*>& values, Deadline deadline);
    pg_result* answer(Deadline deadline);
    void await(short events, Deadline deadline);
    [[noreturn]] void abandon(bool timedOut);
    [[noreturn]] void fail(pg_result* result);

    pg_conn* conn_ = nullptr;
    std::string name_;
    const std::atomic<bool>* stop_ = nullptr;
};

// The message of a statement that went unanswered: the server named, never a
// password.
std::string NoAnswerText(const std::string& server);

// The address as messages show it: its service, user, host, port and
// database, never a password it may hold.
std::string ShownAddress(const std::string& conninfo);

// True when the address holds a password (a URI's user:password@ or a
// password= keyword).
bool HoldsPassword(const std::string& conninfo);

// An integer as a parameter's text.
std::string Param(std::int64_t value);

} // namespace zembrel::server
