#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

class QProcess;

// A real PostgreSQL server for the tests, private to one test program: made
// by initdb in a temporary folder (as the unprivileged user "nobody" when the
// tests run as root, since the server refuses root), listening on 127.0.0.1
// on a free port only, with no Unix socket, and stopped when this goes. The
// server gets SIGINT (a fast shutdown) if the test program dies first, so
// nothing is left running.
//
// Its superuser kUser logs in over TCP with kPassword (SCRAM); every library a
// test makes is a new database of its own.
namespace zembrel::tests {

class TestServer {
public:
    static constexpr const char* kUser = "zembrel";
    static constexpr const char* kPassword = "geheim-密码";

    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // A port on 127.0.0.1 that nobody listens on now.
    static int freePort();

    // Why the server cannot be had on this machine (its programs are not
    // installed); empty when it can.
    static QString missingPrograms();

    // Makes the cluster and starts the server; false with why() when that
    // failed.
    bool start();
    void stop();
    bool running() const;
    const QString& why() const { return why_; }
    int port() const { return port_; }
    // The server's process, for a test that stops it from another thread.
    qint64 processId() const;

    // Stops every process of the server (SIGSTOP): it takes connections and
    // statements and answers none, until thaw(). Should the test die first,
    // a process of its own lets the server go on after `mostSeconds`.
    void freeze(int mostSeconds = 20);
    void thaw();

    // A connection URI for a database, without the password.
    std::string uri(const std::string& database, const std::string& user = kUser) const;
    // Makes a new, empty database and returns its name.
    std::string createDatabase();
    // Runs SQL as the superuser in a database, as another program would,
    // with `params` bound to $1, $2...; returns the first value of the
    // result, or throws std::runtime_error with the server's message.
    std::string exec(const std::string& database, const std::string& sql,
                     const std::vector<std::string>& params = {}) const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> server_;
    QString why_;
    int port_ = 0;
    int databases_ = 0;
    std::vector<qint64> frozen_;
    qint64 watcher_ = 0;
};

} // namespace zembrel::tests
