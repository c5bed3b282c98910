#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zembrel::store {
class Session;
}

// Opening the library kept on a PostgreSQL server that the command line
// names. The password comes from libpq's own sources (the password file,
// PGPASSWORD, the service file); when the server asks for one that none of
// them gives, or refuses the one given, the user is asked. A typed password
// lives in memory only, for the connections of this run.
namespace zembrel::app {

// Asks for the password of `server`; nothing when the user declines.
// `refused` is true when the server refused the last password.
using AskPassword = std::function<std::optional<QString>(const QString& server, bool refused)>;

// How often a typed password may be refused before the program gives up.
inline constexpr int kPasswordTries = 3;

struct ServerLogin {
    std::unique_ptr<store::Session> session;
    // When no session could be opened: why, for standard error and a message
    // box (the program then ends with kUsageExitCode).
    QString problem;
};

// Connects and makes or checks the library's tables. Never throws for a
// server that is down, a refused login or a database of another program.
ServerLogin OpenServerLibrary(const QString& address, const AskPassword& ask);

// Asks in a dialog over no window; nothing when it is cancelled.
std::optional<QString> AskPasswordInDialog(const QString& server, bool refused);

} // namespace zembrel::app
