"""Measures from outside whether a window's event loop answers: sends it a
_NET_WM_PING client message every few milliseconds, as a window manager does
to find a hung window, and times the replies, which the toolkit sends from its
event loop to the root window (python3-xlib).

Run as a program of its own, so that nothing the flow does meanwhile (a
blocking call, a busy interpreter) delays the pings or their timing:

    ping_probe.py WINDOW [INTERVAL_MS]

It pings until its standard input closes, then prints one line of JSON:
how many pings went out and came back, the longest answer time, the oldest
ping still unanswered at the end and the longest gap between two sends (a
probe starved of processor time sends late, and says so).
"""

import importlib.util
import json
import os
import select
import subprocess
import sys
import time


def probe(window_id, interval):
    from Xlib import X, display, protocol

    screen = display.Display()
    root = screen.screen().root
    # The replies go to the root window for the clients that select structure
    # events there (Qt's for StructureNotify, EWMH's for
    # SubstructureNotify), beside the window manager's redirect.
    root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    protocols = screen.intern_atom("WM_PROTOCOLS")
    ping = screen.intern_atom("_NET_WM_PING")
    window = screen.create_resource_object("window", window_id)

    sent = {}  # serial -> send time
    answers = []
    longest_gap = 0.0
    serial = 1
    last_send = None
    next_send = time.monotonic()
    stdin_open = True
    while stdin_open:
        now = time.monotonic()
        if now >= next_send:
            if last_send is not None:
                longest_gap = max(longest_gap, now - last_send)
            event = protocol.event.ClientMessage(
                window=window, client_type=protocols,
                data=(32, [ping, serial, window_id, 0, 0]))
            window.send_event(event, event_mask=X.NoEventMask)
            screen.flush()
            sent[serial] = now
            serial += 1
            last_send = now
            next_send = now + interval
        wait = max(0.0, next_send - time.monotonic())
        readable, _, _ = select.select([screen.fileno(), sys.stdin.fileno()], [], [], wait)
        if sys.stdin.fileno() in readable and not os.read(sys.stdin.fileno(), 4096):
            stdin_open = False
        while screen.pending_events():
            event = screen.next_event()
            if (event.type == X.ClientMessage and event.window == root
                    and event.client_type == protocols):
                _, values = event.data
                if values[0] == ping and values[1] in sent:
                    answers.append(time.monotonic() - sent.pop(values[1]))
    end = time.monotonic()
    return {
        "sent": serial - 1,
        "answered": len(answers),
        "longest": max(answers, default=0.0),
        "oldest_unanswered": max((end - at for at in sent.values()), default=0.0),
        "longest_send_gap": longest_gap,
    }


class Probe:
    """The probe running against `window` of the X session, as one of the
    session's processes; stop() ends it and returns its figures."""

    def __init__(self, session, window, interval_ms=50):
        self.session = session
        self.window = window
        self.interval_ms = interval_ms
        self.process = None

    def start(self):
        if importlib.util.find_spec("Xlib") is None:
            raise AssertionError("python3-xlib is not installed (see tools/packages.txt)")
        self.process = self.session.processes.start(
            "ping-probe",
            [sys.executable, os.path.abspath(__file__), str(self.window), str(self.interval_ms)],
            env=self.session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        return self

    def stop(self):
        """The figures (see the module's text); the worse of the longest
        answer and the oldest unanswered ping is `worst`."""
        try:
            # Closes the probe's input, which ends it, and reads its figures.
            out, _ = self.process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.session.processes.stop(self.process)
            raise AssertionError("the ping probe did not end") from None
        if self.process.returncode != 0:
            raise AssertionError("the ping probe failed: " +
                                 self.session.processes.log_text(self.process)[-2000:])
        figures = json.loads(out.decode())
        figures["worst"] = max(figures["longest"], figures["oldest_unanswered"])
        return figures

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        if self.process is not None and self.process.poll() is None:
            self.session.processes.stop(self.process)


if __name__ == "__main__":
    figures = probe(int(sys.argv[1], 0), int(sys.argv[2]) / 1000 if len(sys.argv) > 2 else 0.05)
    print(json.dumps(figures), flush=True)
