"""Reads the program's windows through the accessibility bus (AT-SPI).

Nothing is cached: every query goes to the program, so what is read is what
the program shows at that moment.
"""

import re
import time

import pyatspi
from gi.repository import Atspi

# Bounded D-Bus calls: a hung program fails a step instead of the suite.
Atspi.set_timeout(5000, 15000)


def _clean(name):
    """A button's caption without its access key marks: "&Yes" and "是(&Y)"
    read "Yes" and "是"."""
    name = re.sub(r"\(&?[A-Za-z]\)$", "", name or "")
    return name.replace("&", "").strip()


class Node:
    """One accessible object with the few things the flows ask of it."""

    def __init__(self, accessible):
        self.acc = accessible

    def __repr__(self):
        return f"<{self.role} {self.name!r}>"

    @property
    def role(self):
        return self.acc.getRoleName()

    @property
    def name(self):
        return self.acc.name or ""

    def states(self):
        return set(self.acc.getState().getStates())

    def showing(self):
        return pyatspi.STATE_SHOWING in self.states()

    def multi_line(self):
        return pyatspi.STATE_MULTI_LINE in self.states()

    def enabled(self):
        return pyatspi.STATE_ENABLED in self.states()

    def selected(self):
        return pyatspi.STATE_SELECTED in self.states()

    def focused(self):
        return pyatspi.STATE_FOCUSED in self.states()

    def checked(self):
        return pyatspi.STATE_CHECKED in self.states()

    def children(self):
        found = []
        for index in range(self.acc.childCount):
            child = self.acc.getChildAtIndex(index)
            if child is not None:
                found.append(Node(child))
        return found

    def walk(self, depth=12):
        yield self
        if depth > 0:
            for child in self.children():
                yield from child.walk(depth - 1)

    def find_all(self, role=None, name=None, showing=None):
        matches = []
        for node in self.walk():
            if role is not None and node.role != role:
                continue
            if name is not None and node.name != name:
                continue
            if showing is not None and node.showing() != showing:
                continue
            matches.append(node)
        return matches

    def text(self):
        """The whole text of a text box or label."""
        try:
            text = self.acc.queryText()
        except NotImplementedError:
            return self.name
        return text.getText(0, text.characterCount)

    def char_count(self):
        return self.acc.queryText().characterCount

    def text_range(self, start, end):
        return self.acc.queryText().getText(start, end)

    def selection(self):
        """The first selected stretch of a text box, (start, end) in
        characters; None when nothing is selected."""
        text = self.acc.queryText()
        if text.getNSelections() < 1:
            return None
        return tuple(text.getSelection(0))

    def extents(self):
        """(x, y, width, height) on the screen."""
        box = self.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (box.x, box.y, box.width, box.height)

    def centre(self):
        x, y, width, height = self.extents()
        return (x + width // 2, y + height // 2)

    def do_action(self, wanted=("Press", "press", "click", "Click", "SetFocus")):
        action = self.acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for candidate in wanted:
            if candidate in names:
                action.doAction(names.index(candidate))
                return True
        if action.nActions:
            action.doAction(0)
            return True
        return False

    def button(self, *captions):
        """The push button whose caption, without access key marks, is one of
        `captions`."""
        for node in self.find_all(role="push button"):
            if _clean(node.name) in captions:
                return node
        return None


class Accessibility:
    def __init__(self):
        self.desktop = pyatspi.Registry.getDesktop(0)
        try:
            self.desktop.set_cache_mask(Atspi.Cache.NONE)
        except (AttributeError, TypeError):
            pass

    def application(self, pid):
        """The program's accessible application, or None before it registers."""
        Atspi.Accessible.clear_cache(self.desktop)
        for index in range(self.desktop.childCount):
            app = self.desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == pid:
                    try:
                        app.set_cache_mask(Atspi.Cache.NONE)
                    except (AttributeError, TypeError):
                        pass
                    return Node(app)
            except Exception:  # an application that has just gone away
                continue
        return None

    def windows(self, pid):
        """The program's top-level windows: frames, dialogs, alerts."""
        app = self.application(pid)
        return app.children() if app else []

    def window(self, pid, predicate):
        for node in self.windows(pid):
            try:
                if predicate(node):
                    return node
            except Exception:
                continue
        return None


def wait_registered(accessibility, pid, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        app = accessibility.application(pid)
        if app is not None and app.children():
            return app
        time.sleep(0.2)
    return None
