"""A private PostgreSQL server for the flows on a server library: initdb into
a folder of the flow (as the user "nobody" when the flows run as root, since
the server refuses root), listening on 127.0.0.1 on a free port only, with no
Unix socket. The server is one of the session's processes, so it ends with the
flow, also after a failure."""

import glob
import os
import pwd
import shutil
import signal
import socket
import subprocess
import time

from harness import HarnessError, descendants, wait_until

UNPRIVILEGED = "nobody"


def bin_dir():
    """The newest installed server's program folder, or None."""
    found = []
    for path in glob.glob("/usr/lib/postgresql/*/bin"):
        if os.path.exists(os.path.join(path, "initdb")) and \
                os.path.exists(os.path.join(path, "postgres")):
            try:
                found.append((int(path.split("/")[-2]), path))
            except ValueError:
                pass
    return max(found)[1] if found else None


def available():
    return bin_dir() is not None and shutil.which("setpriv") and shutil.which("psql")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    USER = "zembrel"
    PASSWORD = "e2e-密码"

    def __init__(self, processes, folder):
        self.processes = processes
        self.folder = folder
        self.data = os.path.join(folder, "data")
        self.port = free_port()
        self.process = None

    def _as_unprivileged(self, program, args):
        argv = ["setpriv", "--pdeathsig=INT"]
        if os.geteuid() == 0:
            argv += [f"--reuid={UNPRIVILEGED}", "--regid=nogroup", "--clear-groups"]
        return argv + ["--", os.path.join(bin_dir(), program)] + args

    def _give(self, path):
        if os.geteuid() == 0:
            user = pwd.getpwnam(UNPRIVILEGED)
            os.chown(path, user.pw_uid, user.pw_gid)

    def init(self):
        os.makedirs(self.folder, exist_ok=True)
        self._give(self.folder)
        password_file = os.path.join(self.folder, "password")
        with open(password_file, "w", encoding="utf-8") as f:
            f.write(self.PASSWORD + "\n")
        self._give(password_file)
        done = subprocess.run(
            self._as_unprivileged("initdb", [
                "-D", self.data, "-U", self.USER, "--pwfile", password_file,
                "--auth-local=trust", "--auth-host=scram-sha-256", "-E", "UTF8",
                "--locale=C.UTF-8", "--no-sync"]),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, check=False)
        if done.returncode != 0:
            raise HarnessError("initdb failed: " + done.stdout.decode(errors="replace"))
        return self

    def start(self):
        self.process = self.processes.start("postgres", self._as_unprivileged("postgres", [
            "-D", self.data, "-c", "listen_addresses=127.0.0.1", "-c", f"port={self.port}",
            "-c", "unix_socket_directories=", "-c", "fsync=off"]), env=os.environ.copy())
        wait_until(lambda: self._ready(), 30, "the PostgreSQL server to start")
        return self

    def _ready(self):
        if self.process.poll() is not None:
            raise HarnessError("the PostgreSQL server ended: " +
                               self.processes.log_text(self.process)[-2000:])
        return subprocess.run(["pg_isready", "-q", "-h", "127.0.0.1", "-p", str(self.port)],
                              check=False, timeout=10).returncode == 0

    def stop(self):
        if self.process is not None:
            self.resume()  # a paused server would not take the request to end
            self.processes.stop(self.process)
            self.process = None

    def kill(self):
        """Ends the server and its backends at once (SIGKILL), as a crash
        would; the clients' connections break."""
        for pid in self._processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait(timeout=30)
        wait_until(lambda: not descendants(self.process.pid), 30, "the backends to end")
        self.process = None

    def _processes(self):
        return [self.process.pid] + descendants(self.process.pid)

    def pause(self):
        """Stops the server and its backends (SIGSTOP), as a machine that
        stops answering would: connections stay open, requests go unanswered."""
        for pid in self._processes():
            os.kill(pid, signal.SIGSTOP)

    def resume(self):
        """Lets a paused server go on (SIGCONT)."""
        for pid in self._processes():
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass

    def env(self):
        return {"PGPASSWORD": self.PASSWORD, "PGPASSFILE": os.path.join(self.folder, "none")}

    def uri(self, database):
        return f"postgresql://{self.USER}@127.0.0.1:{self.port}/{database}"

    def sql(self, database, statement):
        env = os.environ.copy()
        env.update(self.env())
        done = subprocess.run(
            ["psql", "-X", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1",
             "-h", "127.0.0.1", "-p", str(self.port), "-U", self.USER, "-d", database,
             "-c", statement],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, check=False)
        if done.returncode != 0:
            raise HarnessError("psql failed: " + done.stderr.decode(errors="replace"))
        return done.stdout.decode("utf-8")

    def records(self, database):
        """Every record, in order, as (id, title, text), the fields exactly as
        stored (sent as hexadecimal, so that line breaks survive psql)."""
        out = self.sql(database, "SELECT id, encode(convert_to(\"程序名称\", 'UTF8'), 'hex'), "
                                 "encode(convert_to(\"附注\", 'UTF8'), 'hex') "
                                 "FROM \"Zembrel\" ORDER BY id")
        rows = []
        for line in out.splitlines():
            if line:
                id_, title, text = line.split("|")
                rows.append((int(id_), bytes.fromhex(title).decode("utf-8"),
                             bytes.fromhex(text).decode("utf-8")))
        return rows
