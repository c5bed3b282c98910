"""Records every window that the X server shows: each window that the window
manager takes on (_NET_CLIENT_LIST) and each override-redirect window mapped
on the root, with the process that owns it (_NET_WM_PID), its name and its
type (python3-xlib). A window shown for a moment only is caught too: the
watch follows the server's events, it does not poll.

Run as a program of its own, so that the flow's waits never delay it:

    map_watch.py

It prints "ready" once it listens, and when its standard input closes, one
line of JSON: the windows seen, in the order they were shown.
"""

import importlib.util
import json
import os
import select
import subprocess
import sys


def watch():
    from Xlib import X, Xatom, display, error

    screen = display.Display()
    root = screen.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask)
    client_list = screen.intern_atom("_NET_CLIENT_LIST")
    wm_pid = screen.intern_atom("_NET_WM_PID")
    wm_name = screen.intern_atom("_NET_WM_NAME")
    wm_type = screen.intern_atom("_NET_WM_WINDOW_TYPE")
    utf8 = screen.intern_atom("UTF8_STRING")
    screen.sync()
    print("ready", flush=True)

    seen = {}

    def note(window_id, override):
        if window_id in seen:
            return
        window = screen.create_resource_object("window", window_id)
        entry = {"window": window_id, "override": override, "pid": None, "name": None,
                 "type": []}
        try:
            pid = window.get_full_property(wm_pid, Xatom.CARDINAL)
            if pid and pid.value:
                entry["pid"] = int(pid.value[0])
            name = window.get_full_property(wm_name, utf8)
            if name:
                entry["name"] = name.value.decode("utf-8", "replace")
            types = window.get_full_property(wm_type, Xatom.ATOM)
            if types:
                entry["type"] = [screen.get_atom_name(atom) for atom in types.value]
        except error.XError:
            entry["gone"] = True  # destroyed before it could be read
        seen[window_id] = entry

    stdin_open = True
    while stdin_open:
        readable, _, _ = select.select([screen.fileno(), sys.stdin.fileno()], [], [], 1.0)
        if sys.stdin.fileno() in readable and not os.read(sys.stdin.fileno(), 4096):
            stdin_open = False
        while screen.pending_events():
            event = screen.next_event()
            if event.type == X.MapNotify and event.override:
                note(event.window.id, True)
            elif event.type == X.PropertyNotify and event.atom == client_list:
                listed = root.get_full_property(client_list, Xatom.WINDOW)
                for window_id in (listed.value if listed else []):
                    note(int(window_id), False)
    return list(seen.values())


class Watch:
    """The watch running in the X session, as one of the session's processes;
    started with the first window to watch for still to come, stop() ends it
    and returns the windows seen."""

    def __init__(self, session):
        self.session = session
        self.process = None

    def start(self):
        if importlib.util.find_spec("Xlib") is None:
            raise AssertionError("python3-xlib is not installed (see tools/packages.txt)")
        self.process = self.session.processes.start(
            "map-watch", [sys.executable, os.path.abspath(__file__)],
            env=self.session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.process.stdout.readline().strip() != b"ready":
            self.session.processes.stop(self.process)
            raise AssertionError("the map watch did not start: " +
                                 self.session.processes.log_text(self.process)[-2000:])
        return self

    def stop(self):
        try:
            out, _ = self.process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.session.processes.stop(self.process)
            raise AssertionError("the map watch did not end") from None
        if self.process.returncode != 0:
            raise AssertionError("the map watch failed: " +
                                 self.session.processes.log_text(self.process)[-2000:])
        return json.loads(out.decode())

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        if self.process is not None and self.process.poll() is None:
            self.session.processes.stop(self.process)


if __name__ == "__main__":
    print(json.dumps(watch()), flush=True)
