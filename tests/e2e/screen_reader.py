"""Orca, the screen reader, run against the program's X session and buses with
speech off and its debug log on. No speech server is reachable, so nothing is
heard, but Orca logs every utterance it would speak as a line
"SPEECH OUTPUT: '...'"; the flows read what was said from there.

Orca keeps its preferences, caches and log in a folder of its own, reads no
desktop settings (GSettings in memory), writes its log line by line, neither
sees nor is seen by another Orca on the machine (orca_site/) and is ended by
its PID with the rest of the session.
"""

import os
import re
import shutil

from harness import START_TIMEOUT, STEP_TIMEOUT, HarnessError, wait_until

# "SPEECH OUTPUT: '<text>'" followed by the voice: "{...}" or " voice=...". A
# text may hold line breaks.
_UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*?)' ?(?=\{| voice=|$)", re.MULTILINE | re.DOTALL)


def available():
    return shutil.which("orca") is not None


class Orca:
    def __init__(self, session, work_dir):
        self.session = session
        self.home = os.path.join(work_dir, "orca-home")
        self.log_path = os.path.join(work_dir, "orca-debug.out")
        self.process = None

    def start(self):
        os.makedirs(self.home, exist_ok=True)
        os.makedirs(os.path.dirname(self.log_path), exist_ok=True)
        env = dict(self.session.env)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "GSETTINGS_BACKEND": "memory",
            # Speech off: the speech dispatcher's socket leads nowhere, and a
            # server started for another address refuses to spawn.
            "SPEECHD_ADDRESS": "unix_socket:" + os.path.join(self.home, "no-speech-dispatcher"),
            "PYTHONDONTWRITEBYTECODE": "1",
            # The log line by line (orca_site/sitecustomize.py).
            "PYTHONPATH": os.path.join(os.path.dirname(os.path.abspath(__file__)), "orca_site"),
            "ZEMBREL_ORCA_LOG": self.log_path,
        })
        self.process = self.session.processes.start(
            "orca",
            ["orca", "--debug-file", self.log_path,
             "--user-prefs", os.path.join(self.home, "prefs"),
             "--disable", "braille", "--disable", "braille-monitor"],
            env=env,
        )
        try:
            wait_until(lambda: self._running() and self.said_since(0, "Screen reader on"),
                       START_TIMEOUT, "Orca to start")
        except HarnessError:
            raise HarnessError(f"Orca did not start; its output: "
                               f"{self.session.processes.log_text(self.process)[-2000:]}") from None
        return self

    def _running(self):
        code = self.process.poll()
        if code is not None:
            raise HarnessError(f"Orca ended with exit code {code}: "
                               f"{self.session.processes.log_text(self.process)[-2000:]}")
        return True

    def log(self):
        try:
            with open(self.log_path, "rb") as stream:
                return stream.read().decode("utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def utterances(self, mark=0):
        """What Orca has said since `mark`, in order."""
        return [m.group(1) for m in _UTTERANCE.finditer(self.log()[mark:])]

    def mark(self):
        """The present end of the log, for said_since, logged_since and the waits."""
        return len(self.log())

    def said_since(self, mark, text):
        return [u for u in self.utterances(mark) if text in u]

    def logged_since(self, mark, text):
        return text in self.log()[mark:]

    def wait_said(self, mark, text, timeout=STEP_TIMEOUT):
        """Waits until Orca says something holding `text` after `mark`."""
        try:
            return wait_until(lambda: self.said_since(mark, text) or
                              (self._running() and self.said_since(mark, text)), timeout,
                              f"Orca to say {text!r}")
        except HarnessError as error:
            ended = f" ({error})" if self.process.poll() is not None else ""
            raise HarnessError(f"Orca did not say {text!r}{ended}; it said: "
                               f"{self.utterances(mark)}") from None

    def wait_event(self, mark, event, source, timeout=STEP_TIMEOUT):
        """Waits until Orca's log shows it took the AT-SPI `event` (such as
        "object:property-change:accessible-name") from `source` ("[frame |
        name]") after `mark`."""
        wanted = f"EVENT MANAGER: {event} for {source}"
        try:
            return wait_until(lambda: self._running() and self.logged_since(mark, wanted),
                              timeout, f"Orca to take {wanted!r}")
        except HarnessError:
            raise HarnessError(f"Orca did not take {event} from {source}") from None

    def stop(self):
        if self.process is not None:
            self.session.processes.stop(self.process)
            self.process = None
