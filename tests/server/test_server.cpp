/*
 * Runs a real PostgreSQL server as a child process for the tests and gives them SQL access to it.
 * start() makes a cluster with initdb in a temporary folder, then tries ports until the server
 * answers a ping; uri() and exec() build their connection strings from the port that worked.
 * freeze() and thaw() stop and resume the server's processes by signal, with frozen_ and watcher_
 * holding what thaw() must undo. stop() thaws first, because a stopped process does not act on
 * SIGINT, and the destructor calls stop(). createDatabase() and exec() need a server that start()
 * has brought up.
 */
#include "test_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zembrel::tests {
namespace {

constexpr const char* kUnprivileged = "nobody";

// The folder of Debian's server programs: the newest version installed.
QString programFolder() {
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Versions compare as numbers: by name, 9 would come out newer than 15. A folder whose name is
    // no number counts as 0 and goes last.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    // A folder counts when it holds both programs, so an incomplete newer version is passed over
    // for a complete older one.
    for (const QString& version : found) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/postgres")))
            return bin;
    }
    // Without Debian's layout the folder of the initdb on the PATH is taken; an empty result is
    // what missingPrograms() reports.
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

} // namespace

// Binding to port 0 makes the kernel pick a free port, which getsockname() reads back; 0 is
// returned when either call fails. The socket is closed again before the server binds, so the port
// is free but not reserved, and start() makes several attempts for that reason.
int TestServer::freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

namespace {

// The command that runs `program` as the unprivileged user when this runs as
// root, and ends it with SIGINT when this process dies.
QStringList asUnprivileged(const QString& program, const QStringList& arguments) {
    // setpriv replaces itself with the program it runs, so the process id that QProcess knows is
    // the program's own and signals sent to it reach the server directly.
    QStringList command{QStringLiteral("--pdeathsig=INT")};
    // Switching users takes root's rights; any other user runs the program as itself.
    if (::geteuid() == 0)
        command << QStringLiteral("--reuid=%1").arg(kUnprivileged)
                << QStringLiteral("--regid=nogroup") << QStringLiteral("--clear-groups");
    // The "--" ends setpriv's own options, so that a following -D goes to initdb or postgres.
    command << QStringLiteral("--") << program;
    return command + arguments;
}

// Does nothing unless root runs the tests, since the files then already belong to the user the
// server runs as. False when the user is unknown or the change of owner is refused.
bool giveToUnprivileged(const QString& path) {
    if (::geteuid() != 0)
        return true;
    const passwd* user = ::getpwnam(kUnprivileged);
    return user && ::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) == 0;
}

} // namespace

TestServer::TestServer() = default;

TestServer::~TestServer() {
    stop();
}

QString TestServer::missingPrograms() {
    if (programFolder().isEmpty())
        return QStringLiteral("the PostgreSQL server programs (initdb, postgres) are not "
                              "installed: tools/install-deps installs them");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("setpriv (util-linux) is not installed");
    return {};
}

bool TestServer::start() {
    why_ = missingPrograms();
    if (!why_.isEmpty())
        return false;
    const QString bin = programFolder();
    // Owns the cluster, the password file and the log, so it has to outlive the server process;
    // stop() leaves it in place.
    dir_ = std::make_unique<QTemporaryDir>();
    const QString data = dir_->filePath(QStringLiteral("data"));
    const QString passwordFile = dir_->filePath(QStringLiteral("password"));
    {
        // The block closes the file, and so writes it out, before initdb reads it.
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly)) {
            why_ = QStringLiteral("cannot write the password file");
            return false;
        }
        file.write(QByteArray(kPassword) + '\n');
    }
    // QTemporaryDir lets only its owner in, so without this the unprivileged initdb could neither
    // read the password nor make the data folder.
    if (!giveToUnprivileged(dir_->path()) || !giveToUnprivileged(passwordFile)) {
        why_ = QStringLiteral("cannot give the temporary folder to %1").arg(kUnprivileged);
        return false;
    }
    QProcess initdb;
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    // Local TCP logins use SCRAM, which is why exec() sends kPassword. Syncing to disk is skipped
    // because the cluster is thrown away.
    initdb.start(QStringLiteral("setpriv"),
                 asUnprivileged(bin + QStringLiteral("/initdb"),
                                {QStringLiteral("-D"), data, QStringLiteral("-U"),
                                 QString::fromUtf8(kUser), QStringLiteral("--pwfile"), passwordFile,
                                 QStringLiteral("--auth-local=trust"),
                                 QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
                                 QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                                 QStringLiteral("--no-sync")}));
    if (!initdb.waitForFinished(120000) || initdb.exitCode() != 0) {
        why_ = QStringLiteral("initdb failed: ") + QString::fromLocal8Bit(initdb.readAll());
        return false;
    }
    // Another process may take the port between freePort() and the server's start, so each attempt
    // picks a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        server_ = std::make_unique<QProcess>();
        // Standard output truncates the log and standard error appends to it, so why_ shows the
        // last attempt and not a mixture.
        server_->setStandardOutputFile(dir_->filePath(QStringLiteral("server.log")));
        server_->setStandardErrorFile(dir_->filePath(QStringLiteral("server.log")),
                                      QIODevice::Append);
        server_->start(
            QStringLiteral("setpriv"),
            asUnprivileged(bin + QStringLiteral("/postgres"),
                           {QStringLiteral("-D"), data, QStringLiteral("-c"),
                            QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
                            QStringLiteral("port=%1").arg(port_), QStringLiteral("-c"),
                            QStringLiteral("unix_socket_directories="), QStringLiteral("-c"),
                            QStringLiteral("fsync=off"), QStringLiteral("-c"),
                            QStringLiteral("max_connections=60")}));
        // When setpriv itself cannot be started, another port would not help.
        if (!server_->waitForStarted(10000))
            break;
        // PQping() needs no valid login to tell whether the server accepts connections, so no
        // password is given.
        const std::string ping = "host=127.0.0.1 port=" + std::to_string(port_) +
                                 " dbname=postgres user=" + kUser + " connect_timeout=2";
        for (int wait = 0; wait < 300 && server_->state() == QProcess::Running; ++wait) {
            if (PQping(ping.c_str()) == PQPING_OK)
                return true;
            QThread::msleep(100);
        }
        // The next attempt uses the same data folder, which two servers must not share.
        stop();
    }
    QFile log(dir_->filePath(QStringLiteral("server.log")));
    log.open(QIODevice::ReadOnly);
    why_ = QStringLiteral("the server did not start: ") + QString::fromLocal8Bit(log.readAll());
    return false;
}

namespace {

// The processes whose parent is `parent`.
std::vector<qint64> childrenOf(qint64 parent) {
    std::vector<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is then left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...: the name may hold anything but the last ')'.
        const QByteArray line = stat.readAll();
        // From "812 (postgres) S 790 812" this leaves "S 790 812", so field 0 is the state and
        // field 1 the parent, 790.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children.push_back(pid);
    }
    return children;
}

} // namespace

// Does nothing without a server or when already frozen, since a second list would replace the one
// thaw() needs.
void TestServer::freeze(int mostSeconds) {
    const qint64 postmaster = processId();
    if (!postmaster || !frozen_.empty())
        return;
    // The postmaster first, so that it starts no process meanwhile.
    ::kill(static_cast<pid_t>(postmaster), SIGSTOP);
    frozen_ = childrenOf(postmaster);
    for (const qint64 pid : frozen_)
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
    frozen_.push_back(postmaster);
    QString pids;
    for (const qint64 pid : frozen_)
        pids += QStringLiteral(" %1").arg(pid);
    // Holds none of this process's output open, which would keep whoever reads
    // it waiting.
    QProcess watcher;
    // For postmaster 790 with one child 812 the command reads "sleep 20; kill -CONT 812 790"; each
    // id brings its own leading space.
    watcher.setProgram(QStringLiteral("sh"));
    watcher.setArguments({QStringLiteral("-c"),
                          QStringLiteral("sleep %1; kill -CONT%2").arg(mostSeconds).arg(pids)});
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.setStandardOutputFile(QProcess::nullDevice());
    watcher.setStandardErrorFile(QProcess::nullDevice());
    // Detached, the shell outlives this process, and its id is kept so that thaw() can end it.
    watcher.startDetached(&watcher_);
}

void TestServer::thaw() {
    for (const qint64 pid : frozen_)
        ::kill(static_cast<pid_t>(pid), SIGCONT);
    frozen_.clear();
    // Its signal could let a later freeze go.
    if (watcher_)
        ::kill(static_cast<pid_t>(watcher_), SIGKILL);
    watcher_ = 0;
}

void TestServer::stop() {
    thaw();
    if (!server_)
        return;
    if (server_->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(server_->processId()), SIGINT);
        // A shutdown that takes longer than 30 seconds is cut short with SIGKILL, so that the test
        // run does not hang.
        if (!server_->waitForFinished(30000)) {
            server_->kill();
            server_->waitForFinished(5000);
        }
    }
    server_.reset();
}

qint64 TestServer::processId() const {
    return server_ ? server_->processId() : 0;
}

bool TestServer::running() const {
    return server_ && server_->state() == QProcess::Running;
}

std::string TestServer::uri(const std::string& database, const std::string& user) const {
    return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string TestServer::createDatabase() {
    const std::string name = "library" + std::to_string(++databases_);
    // template0 accepts an encoding other than its own and holds nothing that was added to
    // template1.
    exec("postgres", "CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'");
    return name;
}

std::string TestServer::exec(const std::string& database, const std::string& sql,
                             const std::vector<std::string>& params) const {
    const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(port_) +
                                 " dbname=" + database + " user=" + kUser +
                                 " password=" + kPassword;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    std::vector<const char*> values;
    for (const std::string& param : params)
        values.push_back(param.c_str());
    // Without values, SQL may hold several statements.
    PGresult* result = values.empty()
                           ? PQexec(conn, sql.c_str())
                           : PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()),
                                          nullptr, values.data(), nullptr, nullptr, 0);
    // A failed connection needs no branch of its own: PQexec() then returns null, whose status
    // counts as a fatal error, and the connection holds the message.
    const ExecStatusType status = PQresultStatus(result);
    // Value and message are copied out because PQclear() and PQfinish() free the originals. No
    // rows and an SQL NULL both come back as an empty string.
    std::string value;
    std::string error;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        error = PQerrorMessage(conn);
    else if (PQntuples(result) > 0 && PQnfields(result) > 0)
        value = PQgetvalue(result, 0, 0);
    PQclear(result);
    PQfinish(conn);
    if (!error.empty())
        throw std::runtime_error(error);
    return value;
}

} // namespace zembrel::tests
