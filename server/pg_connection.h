#pragma once

#include "store/store_error.h"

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

private:
    Result run(const char* sql, const std::string* const* params, std::size_t count);
    [[noreturn]] void fail(pg_result* result);

    pg_conn* conn_ = nullptr;
    std::string name_;
};

// The address as messages show it: its service, user, host, port and
// database, never a password it may hold.
std::string ShownAddress(const std::string& conninfo);

// An integer as a parameter's text.
std::string Param(std::int64_t value);

} // namespace zembrel::server
