"""Drives the built program the way a person does: under a private X server
with a window manager, through the keyboard and the mouse, reading what is on
the screen through the window system and the accessibility bus.

Everything here is bounded: every wait polls against a deadline, every helper
command runs with a timeout, and every process the harness starts (together
with anything those processes start in turn) is ended by its PID when the
session stops, also after a failure.
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# How long the slowest step may take. The sanitizer build starts several times
# slower than the plain one, hence the generous bounds.
START_TIMEOUT = float(os.environ.get("ZEMBREL_E2E_START_TIMEOUT", "40"))
STEP_TIMEOUT = float(os.environ.get("ZEMBREL_E2E_STEP_TIMEOUT", "15"))
COMMAND_TIMEOUT = 20.0

SCREEN = (1280, 1024)


class HarnessError(AssertionError):
    """A step of the harness itself failed (a helper missing, a timeout)."""


def wait_until(predicate, timeout, what, interval=0.1):
    """Polls `predicate` until it returns a true value, which is returned. On
    timeout raises HarnessError naming `what` and the last value seen."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = predicate()
        except HarnessError:
            raise
        except Exception as error:  # a window may vanish between two calls
            last = error
        if last:
            return last
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:.0f} s waiting for {what} (last: {last!r})")
        pump_events()
        time.sleep(interval)


def run(argv, timeout=COMMAND_TIMEOUT, check=True, env=None, input_bytes=None):
    """Runs a helper command to its end, bounded; returns its stdout as text."""
    try:
        done = subprocess.run(
            argv,
            input=input_bytes,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=timeout,
            env=env,
        )
    except subprocess.TimeoutExpired as error:
        raise HarnessError(f"{argv[0]} did not finish within {timeout} s") from error
    if check and done.returncode != 0:
        raise HarnessError(
            f"{' '.join(map(str, argv))} failed with {done.returncode}: "
            f"{done.stderr.decode(errors='replace').strip()}"
        )
    return done.stdout.decode("utf-8", errors="replace")


def require_tools(*names):
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        raise HarnessError("missing tools: " + ", ".join(missing) + " (see tools/packages.txt)")


# --------------------------------------------------------------------------
# Processes


def _become_subreaper():
    """Makes processes orphaned below us (daemons started by the bus, a child's
    children) our own children, so that they can be found and ended too."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_CHILD_SUBREAPER = 36
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def _die_with_parent():
    """Runs in each child before it starts: should the harness itself be
    killed, the child gets SIGTERM instead of living on."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def _parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            data = stat.read().decode(errors="replace")
        # The command name is in parentheses and may contain anything.
        return int(data[data.rindex(")") + 2 :].split()[1])
    except (OSError, ValueError, IndexError):
        return None


def descendants(root):
    """PIDs of every living process below `root`, deepest first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            parent = _parent_of(int(entry))
            if parent is not None:
                children.setdefault(parent, []).append(int(entry))
    found = []

    def walk(pid):
        for child in children.get(pid, []):
            walk(child)
            found.append(child)

    walk(root)
    return found


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            state = stat.read().decode(errors="replace")
        return state[state.rindex(")") + 2] != "Z"
    except (OSError, ValueError, IndexError):
        return False


def _end_pid(pid, grace=3.0):
    """SIGTERM, then SIGKILL after `grace` seconds, for one PID."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + grace
    while _alive(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    if _alive(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Processes:
    """Every process the harness starts, ended by PID in reverse start order."""

    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.started = []  # (name, Popen, log file)
        _become_subreaper()

    def start(self, name, argv, env, cwd=None, pass_fds=(), stdout=None, stdin=None):
        log = open(os.path.join(self.log_dir, f"{name}-{len(self.started)}.log"), "wb")
        try:
            process = subprocess.Popen(
                argv,
                env=env,
                cwd=cwd,
                stdin=stdin if stdin is not None else subprocess.DEVNULL,
                stdout=stdout if stdout is not None else log,
                stderr=log,
                pass_fds=pass_fds,
                preexec_fn=_die_with_parent,
            )
        except OSError:
            log.close()
            raise
        self.started.append((name, process, log))
        return process

    def log_text(self, process):
        for _, candidate, log in self.started:
            if candidate is process:
                log.flush()
                with open(log.name, "rb") as stream:
                    return stream.read().decode("utf-8", errors="replace")
        return ""

    def stop(self, process, grace=3.0):
        """Ends `process` and everything below it."""
        for pid in descendants(process.pid):
            _end_pid(pid, grace)
            self._reap(pid)
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=grace)

    def stop_all(self):
        for _, process, log in reversed(self.started):
            try:
                self.stop(process)
            finally:
                log.close()
        # Orphans handed to us as subreaper; never our Popen children (their
        # exit status belongs to the Popen objects).
        own = {process.pid for _, process, _ in self.started}
        for pid in descendants(os.getpid()):
            if pid not in own:
                _end_pid(pid)
                self._reap(pid)
        self.started = []

    @staticmethod
    def _reap(pid):
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass


# --------------------------------------------------------------------------
# The X session


class XSession:
    """Xvfb on a free display, a session bus, openbox and the accessibility bus."""

    def __init__(self, work_dir):
        self.work_dir = work_dir
        self.processes = Processes(work_dir)
        self.display = None
        self.env = None
        self.a11y = None
        self.a11y_problem = "not started"

    def start(self):
        require_tools("Xvfb", "openbox", "xdotool", "xprop", "dbus-daemon", "dbus-send", "sqlite3")
        self._start_x()
        self._start_bus()
        self._start_wm()
        self._start_a11y()

    def _start_x(self):
        read_end, write_end = os.pipe()
        try:
            self.processes.start(
                "xvfb",
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                 "-nolisten", "tcp", "-noreset"],
                env=os.environ.copy(),
                pass_fds=(write_end,),
            )
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.monotonic() + START_TIMEOUT
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                    raise HarnessError("Xvfb did not report its display")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise HarnessError("Xvfb ended before reporting its display")
                number += chunk
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.display = ":" + number.decode().strip()
        runtime = os.path.join(self.work_dir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = os.environ.copy()
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY",
                     "SESSION_MANAGER", "QT_QPA_PLATFORMTHEME", "XAUTHORITY"):
            env.pop(name, None)
        env.update({
            "DISPLAY": self.display,
            "XDG_RUNTIME_DIR": runtime,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        })
        self.env = env

    def _start_bus(self):
        socket_path = os.path.join(self.work_dir, "session-bus")
        address = "unix:path=" + socket_path
        self.processes.start(
            "dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address],
            env=self.env,
        )
        wait_until(lambda: os.path.exists(socket_path), START_TIMEOUT, "the session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_wm(self):
        self.processes.start("openbox", ["openbox", "--sm-disable"], env=self.env)
        wait_until(
            lambda: "window id" in self.xprop_root("_NET_SUPPORTING_WM_CHECK"),
            START_TIMEOUT, "openbox to manage the screen",
        )

    def _start_a11y(self):
        launcher = next(
            (path for path in ("/usr/libexec/at-spi-bus-launcher",
                               "/usr/lib/at-spi2-core/at-spi-bus-launcher",
                               "/usr/lib/at-spi2/at-spi-bus-launcher") if os.path.exists(path)),
            None,
        )
        if launcher is None:
            self.a11y_problem = "at-spi-bus-launcher not found (package at-spi2-core)"
            return
        self.processes.start("atspi-launcher", [launcher, "--launch-immediately"], env=self.env)

        def bus_answers():
            out = run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                       "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env, check=False,
                      timeout=5)
            return "string" in out

        try:
            wait_until(bus_answers, START_TIMEOUT, "the accessibility bus")
        except HarnessError as error:
            self.a11y_problem = str(error)
            return
        # Programs that ask whether assistive technology is on get a yes.
        run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
             "string:IsEnabled", "variant:boolean:true"], env=self.env, check=False, timeout=5)
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})
        try:
            from a11y import Accessibility
        except ImportError as error:
            self.a11y_problem = f"{error} (package python3-pyatspi, run by /usr/bin/python3)"
            return
        self.a11y = Accessibility()
        self.a11y_problem = None

    def stop(self):
        self.processes.stop_all()

    # ---- window system queries and input

    def x(self, *argv, check=True, timeout=COMMAND_TIMEOUT):
        return run(list(argv), env=self.env, check=check, timeout=timeout)

    def xprop_root(self, name):
        return self.x("xprop", "-root", name, check=False)

    def windows_of(self, pid, only_visible=True):
        argv = ["xdotool", "search", "--all"]
        if only_visible:
            argv.append("--onlyvisible")
        argv += ["--pid", str(pid)]
        out = self.x(*argv, check=False)
        return [int(line) for line in out.split() if line.strip().isdigit()]

    def window_name(self, window):
        return self.x("xdotool", "getwindowname", str(window), check=False).rstrip("\n")

    def window_geometry(self, window):
        """(x, y, width, height) of the window's client area on the screen."""
        out = self.x("xwininfo", "-id", str(window), check=False)
        values = {}
        for line in out.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        if len(values) < 4:
            return None
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"],
                values["Width"], values["Height"])

    def frame_extents(self, window):
        """(left, right, top, bottom) borders the window manager adds."""
        out = self.x("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False)
        if "=" not in out:
            return (0, 0, 0, 0)
        return tuple(int(v) for v in out.split("=")[1].split(","))

    def stacking(self):
        """The managed windows from the bottom of the stack to its top."""
        out = self.xprop_root("_NET_CLIENT_LIST_STACKING")
        if "#" not in out:
            return []
        return [int(v.strip(), 16) for v in out.split("#", 1)[1].split(",") if v.strip()]

    def transient_for(self, window):
        """The window that `window` belongs to (WM_TRANSIENT_FOR), or None."""
        out = self.x("xprop", "-id", str(window), "WM_TRANSIENT_FOR", check=False)
        if "window id #" not in out:
            return None
        return int(out.split("window id #")[1].split()[0], 16)

    def window_type(self, window):
        return self.x("xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE", check=False)

    def wm_state(self, window):
        return self.x("xprop", "-id", str(window), "_NET_WM_STATE", check=False)

    def activate(self, window):
        self.x("xdotool", "windowactivate", "--sync", str(window), check=False, timeout=5)
        wait_until(lambda: self.active_window() == window, STEP_TIMEOUT,
                   f"window {window} to take the focus")

    def active_window(self):
        out = self.x("xdotool", "getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None

    def key(self, *keys, window=None):
        if window is not None:
            self.activate(window)
        self.x("xdotool", "key", "--clearmodifiers", "--delay", "60", *keys)

    def type_text(self, text, delay=100):
        """Types `text` as key strokes; line breaks become Return. Characters
        without a key on the keyboard map (the Chinese ones) are typed through
        a spare key that xdotool remaps to their keysym; the toolkit needs a
        moment to see each new mapping, so the strokes are spaced out."""
        lines = text.split("\n")
        for number, line in enumerate(lines):
            if line:
                self.x("xdotool", "type", "--clearmodifiers", "--delay", str(delay), "--", line,
                       timeout=max(COMMAND_TIMEOUT, len(line) * delay / 1000 * 3))
            if number + 1 < len(lines):
                self.x("xdotool", "key", "--clearmodifiers", "Return")

    def paste_text(self, text):
        """Puts `text` on the clipboard and pastes it into the focused box with
        Ctrl+V; for texts that typing cannot reach, or too long to type."""
        require_tools("xclip")
        holder = self.processes.start(
            "xclip", ["xclip", "-selection", "clipboard", "-quiet", "-i"],
            env=self.env, stdout=subprocess.DEVNULL, stdin=subprocess.PIPE,
        )
        try:
            holder.stdin.write(text.encode("utf-8"))
            holder.stdin.close()
            # xclip owns the clipboard once it has read its input.
            wait_until(lambda: self.x("xclip", "-selection", "clipboard", "-o", check=False,
                                      timeout=5) == text, STEP_TIMEOUT, "the clipboard")
            self.x("xdotool", "key", "--clearmodifiers", "ctrl+v")
            time.sleep(1.5)
        finally:
            self.processes.stop(holder)

    def mouse_move(self, x, y):
        self.x("xdotool", "mousemove", "--sync", str(int(x)), str(int(y)))

    def click(self, x, y, button=1):
        self.mouse_move(x, y)
        self.x("xdotool", "click", str(button))

    def drag(self, start, end, steps=12, before_release=None):
        """Presses the left button at `start`, moves in steps to `end`, runs
        `before_release` while the button is still down, releases."""
        self.mouse_move(*start)
        self.x("xdotool", "mousedown", "1")
        try:
            for step in range(1, steps + 1):
                x = start[0] + (end[0] - start[0]) * step / steps
                y = start[1] + (end[1] - start[1]) * step / steps
                self.mouse_move(x, y)
                time.sleep(0.03)
            if before_release is not None:
                before_release()
        finally:
            self.x("xdotool", "mouseup", "1")

    def pixel(self, x, y):
        """The colour (r, g, b) of one pixel of the screen."""
        out = self.x("import", "-window", "root", "-crop", f"1x1+{int(x)}+{int(y)}",
                     "-depth", "8", "txt:-", timeout=30)
        for line in out.splitlines():
            if line.startswith("0,0:"):
                values = line.split("(")[1].split(")")[0].split(",")
                return tuple(int(float(v)) for v in values[:3])
        raise HarnessError(f"no pixel read at {x},{y}: {out!r}")

    def screenshot(self, window, path):
        if shutil.which("import") is None:
            return False
        self.x("import", "-window", str(window), path, check=False, timeout=30)
        return os.path.exists(path)


def pump_events():
    """Lets the accessibility library take the events that have arrived."""
    try:
        from gi.repository import GLib
    except ImportError:
        return
    context = GLib.MainContext.default()
    for _ in range(200):
        if not context.iteration(False):
            break


# --------------------------------------------------------------------------
# The program under test


class Program:
    """One running copy of the program, started in its own folder."""

    def __init__(self, session, folder, executable="zembrel", arguments=(), env=None):
        self.session = session
        self.folder = folder
        self.path = os.path.join(folder, executable)
        self.arguments = list(arguments)
        self.extra_env = dict(env or {})
        self.process = None

    def start(self):
        env = dict(self.session.env)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        env.update(self.extra_env)
        self.process = self.session.processes.start("zembrel", [self.path] + self.arguments,
                                                    env=env, cwd=self.folder)
        return self

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=STEP_TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired as error:
            raise HarnessError(f"the program (pid {self.pid}) did not end within {timeout} s") from error

    def output(self):
        return self.session.processes.log_text(self.process)

    def stop(self):
        if self.process is not None:
            self.session.processes.stop(self.process)

    # ---- its windows

    def windows(self):
        return self.session.windows_of(self.pid)

    def window_named(self, predicate):
        for window in self.windows():
            name = self.session.window_name(window)
            if predicate(name):
                return window
        return None

    def alive(self):
        """Raises when the program has ended: a wait for one of its windows
        then fails at once instead of at its deadline."""
        code = self.process.poll()
        if code is not None:
            raise HarnessError(f"the program (pid {self.pid}) ended with exit code {code}")
        return True

    # The main window's caption carries the record count from its load on,
    # before it is first shown; the splash window's title is "Zembrel1.0".
    MAIN_CAPTION = "Zembrel1.0--"

    def main_window(self, timeout=START_TIMEOUT):
        try:
            return wait_until(lambda: self.alive() and self.window_named(
                lambda n: n.startswith(self.MAIN_CAPTION)), timeout, "the main window")
        except HarnessError as error:
            names = [self.session.window_name(w) for w in self.windows()]
            raise HarnessError(f"{error}; visible windows: {names}") from None

    def caption(self):
        window = self.window_named(lambda n: n.startswith(self.MAIN_CAPTION))
        return self.session.window_name(window) if window else None

    def wait_caption(self, expected, timeout=STEP_TIMEOUT):
        try:
            return wait_until(lambda: self.alive() and self.caption() == expected, timeout,
                              f"caption {expected!r}")
        except HarnessError:
            raise HarnessError(f"caption is {self.caption()!r}, expected {expected!r}") from None


# --------------------------------------------------------------------------
# The record file


class RecordFile:
    """Reads and writes DuVidazo.mdb with the sqlite3 command."""

    def __init__(self, path):
        self.path = path

    def exists(self):
        return os.path.isfile(self.path)

    def _sql(self, statement):
        return run(["sqlite3", "-batch", "-bail", self.path], input_bytes=statement.encode("utf-8"))

    def records(self):
        """[(rowid, title, text)] in rowid order, texts byte for byte. Every
        field is hex-encoded by sqlite3 so that line breaks and quotes survive."""
        out = self._sql(
            "SELECT rowid, hex(CAST(\"程序名称\" AS BLOB)), hex(CAST(\"附注\" AS BLOB)) "
            "FROM Zembrel ORDER BY rowid;\n"
        )
        rows = []
        for line in out.splitlines():
            if not line:
                continue
            rowid, title, text = line.split("|")
            rows.append((int(rowid), bytes.fromhex(title).decode("utf-8"),
                         bytes.fromhex(text).decode("utf-8")))
        return rows

    def trash_titles(self):
        """The titles in the trash, oldest deletion first."""
        out = self._sql('SELECT hex(CAST("程序名称" AS BLOB)) FROM "ZembrelTrash" ORDER BY id;\n')
        return [bytes.fromhex(line).decode("utf-8") for line in out.splitlines() if line]

    def create(self, records):
        """A file with the program's table holding `records` [(title, text)]."""
        statements = ['CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT);', "BEGIN;"]
        for title, text in records:
            statements.append(
                "INSERT INTO Zembrel VALUES (CAST(X'{}' AS TEXT), CAST(X'{}' AS TEXT));".format(
                    title.encode("utf-8").hex(), text.encode("utf-8").hex())
            )
        statements.append("COMMIT;")
        # A multi-megabyte statement goes through a file rather than a pipe.
        script = self.path + ".sql"
        with open(script, "w", encoding="utf-8") as stream:
            stream.write("\n".join(statements) + "\n")
        try:
            run(["sqlite3", "-batch", "-bail", self.path, ".read " + script], timeout=60)
        finally:
            os.remove(script)


class FileLock:
    """Another process holding an exclusive lock on a record file (a write
    transaction of sqlite3's own, BEGIN EXCLUSIVE): nobody else reads or
    writes the file until release(), or a minute at most."""

    HOLDER = (
        "import select, sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)\n"
        "db.execute('BEGIN EXCLUSIVE')\n"
        "print('locked', flush=True)\n"
        "select.select([sys.stdin], [], [], 60)\n"
        "db.execute('ROLLBACK')\n"
    )

    def __init__(self, processes, path):
        self.processes = processes
        self.path = path
        self.process = None
        self.taken = None

    def take(self):
        self.process = self.processes.start(
            "file-lock", [sys.executable, "-c", self.HOLDER, self.path], env=os.environ.copy(),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if not select.select([self.process.stdout], [], [], STEP_TIMEOUT * 2)[0] or \
                self.process.stdout.readline() != b"locked\n":
            raise HarnessError("the lock on the record file was not taken: " +
                               self.processes.log_text(self.process)[-2000:])
        self.taken = time.monotonic()
        return self

    def release(self, after=0.0):
        """Ends the lock `after` seconds from when it was taken."""
        time.sleep(max(0.0, self.taken + after - time.monotonic()))
        self.process.stdin.close()
        try:
            self.process.wait(timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired as error:
            raise HarnessError("the lock on the record file was not released") from error
        if self.process.returncode != 0:
            raise HarnessError("the lock holder failed: " +
                               self.processes.log_text(self.process)[-2000:])
        return time.monotonic() - self.taken


def fresh_folder(executable, parent=None):
    """A new empty folder holding a copy of the program."""
    folder = tempfile.mkdtemp(prefix="zembrel-e2e-", dir=parent)
    shutil.copy2(executable, os.path.join(folder, "zembrel"))
    return folder
