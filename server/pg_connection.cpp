#include "server/pg_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace zembrel::server {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::atomic<milliseconds::rep> gAnswerLimitMs{10000};

// Waits up to `ms` for the socket to be ready for `events` (POLLIN, POLLOUT):
// above zero when it is, zero at the time limit, below zero on an error.
int waitForSocket(int socket, short events, int ms) {
#ifdef _WIN32
    WSAPOLLFD watched{static_cast<SOCKET>(socket), events, 0};
    return ::WSAPoll(&watched, 1, ms);
#else
    pollfd watched{socket, events, 0};
    return ::poll(&watched, 1, ms);
#endif
}
std::atomic<SentHook> gSentHook{nullptr};

// How often a watched statement looks at its caller's flag.
constexpr milliseconds kWatchInterval{25};

// The server's own end of a statement that outlives the limit; the program's
// answer to it is the same as to its own.
constexpr const char* kStatementLimit = "SELECT set_config('statement_timeout', $1, false)";
constexpr const char* kQueryCanceled = "57014";

// Seconds as a message shows them: "10", "1.5", "0.25".
std::string secondsText(milliseconds::rep ms) {
    std::string text = std::to_string(ms / 1000);
    if (const milliseconds::rep rest = ms % 1000) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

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
    explicit Keywords(const ServerAddress& address)
        : connectSeconds(std::to_string((AnswerLimit().count() + 999) / 1000)) {
        add("connect_timeout", connectSeconds.c_str());
        add("fallback_application_name", "zembrel");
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
    std::string connectSeconds;
    std::vector<const char*> keys;
    std::vector<const char*> values;
};

// The connect_timeout a connection went by, as libpq counts it.
std::string connectSecondsOf(pg_conn* conn) {
    std::string seconds = "?";
    if (PQconninfoOption* options = PQconninfo(conn)) {
        for (const PQconninfoOption* option = options; option->keyword; ++option)
            if (std::string_view(option->keyword) == "connect_timeout" && option->val)
                seconds = std::to_string(std::max(2, std::atoi(option->val)));
        PQconninfoFree(options);
    }
    return seconds;
}

// Asks the server to cancel what the connection runs, without waiting for it:
// a server that does not answer holds a cancel request too.
void cancelAside(pg_conn* conn) {
    PGcancel* cancel = PQgetCancel(conn);
    if (!cancel)
        return;
    try {
        std::thread([cancel] {
            char why[256];
            PQcancel(cancel, why, sizeof why);
            PQfreeCancel(cancel);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the server's own limit ends the statement.
        PQfreeCancel(cancel);
    }
}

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

bool HoldsPassword(const std::string& conninfo) {
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (!options)
        return false;
    bool holds = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        holds = holds || (std::string_view(option->keyword) == "password" && option->val &&
                          *option->val != '\0');
    PQconninfoFree(options);
    return holds;
}

std::string Param(std::int64_t value) {
    return std::to_string(value);
}

std::chrono::milliseconds AnswerLimit() {
    return milliseconds(gAnswerLimitMs.load());
}

void SetAnswerLimit(std::chrono::milliseconds limit) {
    gAnswerLimitMs = std::max<milliseconds::rep>(limit.count(), 1);
}

void SetSentHook(SentHook hook) {
    gSentHook = hook;
}

std::string NoAnswerText(const std::string& server) {
    return "服务器“" + server + "”在 " + secondsText(AnswerLimit().count()) +
           " 秒内没有回答，已取消这次操作。";
}

Connection::Connection(const ServerAddress& address) {
    const Keywords keywords(address);
    conn_ = PQconnectdbParams(keywords.keys.data(), keywords.values.data(), 1);
    if (!conn_)
        throw ConnectError(ConnectFailure::Other, "内存不足，无法连接服务器。");
    if (PQstatus(conn_) == CONNECTION_OK) {
        name_ = std::string(PQuser(conn_)) + "@" + PQhost(conn_) + ":" + PQport(conn_) + "/" +
                PQdb(conn_);
        // Notices (a table that exists already, ...) are the program's own
        // business, never printed on the user's terminal.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        try {
            if (PQsetnonblocking(conn_, 1) != 0)
                fail(nullptr);
            exec(kStatementLimit, Param(AnswerLimit().count()));
        } catch (...) {
            PQfinish(conn_);
            conn_ = nullptr;
            throw;
        }
        return;
    }
    std::string message = trimmed(PQerrorMessage(conn_));
    ConnectFailure failure = ConnectFailure::Other;
    if (holds(message, "timeout expired")) {
        // No answer in time: a ping would wait as long again.
        failure = ConnectFailure::Unreachable;
        message = "服务器“" + ShownAddress(address.conninfo) + "”在 " + connectSecondsOf(conn_) +
                  " 秒内没有回答连接请求（" + message + "）";
    } else if (PQconnectionNeedsPassword(conn_))
        failure = ConnectFailure::NeedsPassword;
    else if (PQconnectionUsedPassword(conn_) &&
             (holds(message, "password authentication failed") || holds(message, "28P01")))
        failure = ConnectFailure::WrongPassword;
    else if (!answers(address))
        failure = ConnectFailure::Unreachable;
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
            throw ServerError(22021, name_ + "：文本中含有空字符（0x00），服务器不能保存。",
                              "22021", false);
        values.push_back(param.c_str());
    }
    if (!conn_)
        throw ServerError(0, "与服务器“" + name_ + "”的连接已经断开。", {}, true);
    const Deadline deadline = steady_clock::now() + AnswerLimit();
    send(sql, values, deadline);
    if (const SentHook hook = gSentHook.load())
        hook(sql, PQsocket(conn_), PQbackendPID(conn_));
    pg_result* result = answer(deadline);
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return Result(result);
    // Cancelled by the server's own limit, which starts after the program's.
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (state && std::string_view(state) == kQueryCanceled &&
        steady_clock::now() + kWatchInterval >= deadline) {
        PQclear(result);
        abandon(true);
    }
    fail(result);
}

// Sends a statement whole, in time.
void Connection::send(const char* sql, const std::vector<const char*>& values, Deadline deadline) {
    if (!PQsendQueryParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                           nullptr, nullptr, 0))
        fail(nullptr);
    for (;;) {
        const int unsent = PQflush(conn_);
        if (unsent == 0)
            return;
        if (unsent < 0)
            fail(nullptr);
        // The server may answer before it has read all: its answer is taken
        // in, so that it can go on reading.
        await(POLLIN | POLLOUT, deadline);
        if (!PQconsumeInput(conn_))
            fail(nullptr);
    }
}

// The statement's answer: its result, or its first failure.
pg_result* Connection::answer(Deadline deadline) {
    std::unique_ptr<pg_result, void (*)(pg_result*)> kept(nullptr, PQclear);
    for (;;) {
        while (PQisBusy(conn_)) {
            await(POLLIN, deadline);
            if (!PQconsumeInput(conn_))
                fail(nullptr);
        }
        pg_result* next = PQgetResult(conn_);
        if (!next)
            return kept.release();
        const ExecStatusType status = PQresultStatus(kept.get());
        if (!kept || status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            kept.reset(next);
        else
            PQclear(next);
    }
}

// Waits until the socket is ready for `events`; gives the statement up at the
// deadline, or once the watched flag is set.
void Connection::await(short events, Deadline deadline) {
    for (;;) {
        if (stop_ && stop_->load())
            abandon(false);
        const steady_clock::time_point now = steady_clock::now();
        if (now >= deadline)
            abandon(true);
        milliseconds wait = std::chrono::ceil<milliseconds>(deadline - now);
        if (stop_)
            wait = std::min(wait, kWatchInterval);
        const int ready = waitForSocket(PQsocket(conn_), events, static_cast<int>(wait.count()));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return;
    }
}

// Cancels the statement on the server and drops the connection, whose state
// is no longer known.
void Connection::abandon(bool timedOut) {
    cancelAside(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    if (timedOut)
        throw ServerTimeout(NoAnswerText(name_), kQueryCanceled);
    throw Stopped(name_ + ": 已停止");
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
