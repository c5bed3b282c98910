#!/usr/bin/env python3
"""End-to-end flows: the built program, copied into a fresh folder, started
under a private X server with openbox and used through the keyboard and mouse.
Captions come from the window system, message texts, lists and text boxes from
the accessibility bus, and the record file is read with the sqlite3 command.

    zembrel_e2e.py --zembrel PATH [--artifacts DIR] [Flows.test_name ...]

Exit status 77 means every selected flow was skipped.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import pg_server  # noqa: E402
import map_watch  # noqa: E402
import ping_probe  # noqa: E402
import screen_reader  # noqa: E402
from harness import STEP_TIMEOUT, START_TIMEOUT, HarnessError, wait_until  # noqa: E402

ZEMBREL = None
ARTIFACTS = None
JET_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "jet")
SESSION = None
WORK = None

MAIN = harness.Program.MAIN_CAPTION
SEED_TITLE = "关于本软件"
SEED_START = "     您是否为了找寻一篇下"
MSG_SECOND_COPY = "程序已经运行，不能再次装载！"
MSG_EMPTY_FIELD = "字段名称不能为空值，请重输！"
MSG_SEED_REFUSED = "对不起，该记录您不能够删除！"
MSG_CONFIRM_DELETE = "确定要删除这条记录吗？"
# The confirmation in a file made by another tool, which has no trash.
MSG_CONFIRM_DELETE_FINAL = MSG_CONFIRM_DELETE + "\n这个文件不是本程序建立的，没有回收站：删除以后不能恢复。"
MSG_SEED_NOT_EDITABLE = "对不起，该记录您不能够修改！"
MSG_NOTHING_SAVED = "记录没有保存，您输入的内容仍在编辑框中。"
MSG_CHANGED = "该记录已被其他程序修改或删除，未能保存！"
FIND_CAPTION = "查找记录"
FIND_WHERE = ("程序名称", "附注", "程序名称和附注")
# A window whose event loop stands still for this long is taken for frozen.
# Far above the 100 ms that the window aims at (a target for benchmarks, not
# for a loaded machine), far below the library's waits of seconds.
FROZEN = 1.0
# Qt's standard buttons speak Chinese although the session runs under LANG=C.
OK = ("确定",)
YES = ("是",)
NO = ("否",)


def caption(count, position=None):
    text = f"Zembrel1.0--共有{count}条记录"
    if position is not None:
        text += f"-这是第{position}条记录"
    return text


def shown(text):
    """A stored text as a text box shows it: one line break per CR LF."""
    return text.replace("\r\n", "\n")


def setUpModule():
    global SESSION, WORK
    WORK = tempfile.mkdtemp(prefix="zembrel-e2e-session-")
    SESSION = harness.XSession(WORK)
    try:
        SESSION.start()
    except BaseException:
        SESSION.stop()
        raise
    if SESSION.a11y is None:
        print(f"note: the accessibility bus is not available ({SESSION.a11y_problem}); "
              "message texts are not checked", file=sys.stderr)


def tearDownModule():
    if SESSION is not None:
        SESSION.stop()
    if WORK is not None:
        shutil.rmtree(WORK, ignore_errors=True)


class Flows(unittest.TestCase):
    """One test per flow; each starts from an empty folder of its own."""

    def setUp(self):
        self.folder = harness.fresh_folder(ZEMBREL, parent=WORK)
        self.file = harness.RecordFile(os.path.join(self.folder, "DuVidazo.mdb"))
        self.programs = []
        self.mounts = []  # file systems of the flow's own, unmounted at its end
        self.addCleanup(self._clean_up)

    def _clean_up(self):
        failed = self._outcome_failed()
        if failed:
            self._save_failure_evidence()
        for program in self.programs:
            program.stop()
        if failed:
            # The record file as the flow left it, for a look with sqlite3.
            evidence = os.path.join(ARTIFACTS, f"failure-{self._testMethodName}")
            shutil.rmtree(evidence, ignore_errors=True)
            shutil.copytree(self.folder, evidence, ignore=shutil.ignore_patterns("zembrel"))
            print(f"\nthe flow's folder is kept in {evidence}", file=sys.stderr)
        shutil.rmtree(self.folder, ignore_errors=True)
        for point in reversed(self.mounts):
            subprocess.run(["umount", "-l", point], check=False)

    def _outcome_failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result is None:
            return False
        # A failing subTest is reported under its own object.
        return any(getattr(test, "test_case", test) is self
                   for test, _ in result.failures + result.errors)

    def _save_failure_evidence(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        name = self._testMethodName
        SESSION.x("import", "-window", "root", os.path.join(ARTIFACTS, f"failure-{name}.png"),
                  check=False, timeout=30)
        for index, program in enumerate(self.programs):
            print(f"\n--- output of copy {index + 1} (pid {program.pid}, "
                  f"exit {program.process.poll()}) ---\n{program.output()[-4000:]}",
                  file=sys.stderr)

    # ---- steps shared by the flows

    def start(self, arguments=(), env=None):
        program = harness.Program(SESSION, self.folder, arguments=arguments, env=env).start()
        self.programs.append(program)
        return program

    def start_and_settle(self, arguments=(), env=None):
        """Starts the program and waits for its main window with the splash
        window gone, so that keys reach the main window."""
        program = self.start(arguments, env)
        window = program.main_window()
        wait_until(lambda: self.splash_of(program) is None or not program.running(),
                   START_TIMEOUT, "the splash window to close")
        self.assertTrue(program.running(), "the program ended during start-up")
        SESSION.activate(window)
        return program, window

    def other_window_of(self, program):
        """A visible window of the program that is not the main window."""
        for window in program.windows():
            if not SESSION.window_name(window).startswith(MAIN):
                return window
        return None

    def splash_of(self, program):
        """The splash window while it is visible: 3240 x 3756 twips."""
        for window in program.windows():
            if SESSION.window_name(window).startswith(MAIN):
                continue
            geometry = SESSION.window_geometry(window)
            if geometry and abs(geometry[2] - 216) <= 3 and abs(geometry[3] - 250) <= 3:
                return window
        return None

    def app(self, program):
        self.require_a11y()
        return wait_until(lambda: SESSION.a11y.application(program.pid), START_TIMEOUT,
                          "the program on the accessibility bus")

    def require_a11y(self):
        if SESSION.a11y is None:
            self.fail(f"the accessibility bus is not available ({SESSION.a11y_problem}): "
                      "cannot read the window's contents")

    def main_frame(self, program):
        return wait_until(
            lambda: SESSION.a11y.window(
                program.pid, lambda n: n.role == "frame" and n.name.startswith(MAIN)),
            START_TIMEOUT, "the main window on the accessibility bus")

    def panes(self, program):
        """The main window's visible panes: the title list, the one-line title
        box and the multi-line text box showing (Text1 or Text3)."""
        frame = self.main_frame(program)
        found = {"list": None, "title": None, "text": None}
        for node in frame.walk():
            if not node.showing():
                continue
            if node.role == "list" and found["list"] is None:
                found["list"] = node
            elif node.role == "text":
                if node.multi_line():
                    found["text"] = found["text"] or node
                else:
                    found["title"] = found["title"] or node
        return found

    def titles(self, program):
        listing = self.panes(program)["list"]
        self.assertIsNotNone(listing, "the title list is not shown")
        return [item.name for item in listing.children() if item.role == "list item"]

    def selected_titles(self, program):
        listing = self.panes(program)["list"]
        return [item.name for item in listing.children()
                if item.role == "list item" and item.selected()]

    def wait_browse_mode(self, program):
        return wait_until(lambda: (lambda p: p if p["list"] and not p["title"] else None)(
            self.panes(program)), STEP_TIMEOUT, "browse mode (title list shown)")

    def wait_edit_mode(self, program):
        return wait_until(lambda: (lambda p: p if p["title"] and p["text"] and not p["list"]
                                   else None)(self.panes(program)),
                          STEP_TIMEOUT, "edit mode (title and text boxes shown)")

    def message_box(self, program, timeout=STEP_TIMEOUT):
        """Waits for a message box of `program`; returns (node or window,
        caption, texts). Without the accessibility bus only the caption is read."""
        if SESSION.a11y is None:
            window = wait_until(lambda: program.window_named(
                lambda n: n and not n.startswith("Zembrel1.0")), timeout, "a message box")
            return window, SESSION.window_name(window), None
        box = wait_until(lambda: SESSION.a11y.window(
            program.pid, lambda n: n.role == "alert" and n.showing()),
            timeout, "a message box")
        texts = [node.name for node in box.find_all(role="label") if node.name]
        return box, box.name, texts

    def assert_message(self, program, text, title="Zembrel"):
        box, box_title, texts = self.message_box(program)
        self.assertEqual(box_title, title, "message box caption")
        if texts is not None:
            self.assertIn(text, texts, "message box text")
        return box

    def assert_no_message(self, program, settle=1.0):
        """Nothing pops up within `settle` seconds."""
        time.sleep(settle)
        self.assertFalse(self._box_open(program), "no message box opens")

    def answer(self, program, box, captions):
        """Clicks the box's button with one of `captions`, then waits for the
        box to close."""
        # The splash window stays on top for its 4 s, also over a box that a
        # second copy shows at once: wait for it like a person would.
        wait_until(lambda: self.splash_of(program) is None or not program.running(),
                   START_TIMEOUT, "the splash window to close")
        if SESSION.a11y is None:
            SESSION.key("Return" if captions is not NO else "Escape", window=box)
        else:
            button = box.button(*captions)
            self.assertIsNotNone(button, f"no button {captions} in the box: "
                                 f"{[b.name for b in box.find_all(role='push button')]}")
            SESSION.click(*button.centre())
        wait_until(lambda: not self._box_open(program), STEP_TIMEOUT, "the message box to close")

    def _box_open(self, program):
        if not program.running():
            return False
        if SESSION.a11y is None:
            return program.window_named(lambda n: n and not n.startswith("Zembrel1.0")) is not None
        return SESSION.a11y.window(
            program.pid, lambda n: n.role == "alert" and n.showing()) is not None

    def enter(self, program, box, text):
        """Clicks into the main window's `box` ("title" or "text") and types
        `text` after what it holds, then waits until the box reads exactly
        that. Should typing lose a stroke (a harness fault, not the
        program's), the box is emptied and all it should read typed once more,
        and at last pasted from the clipboard."""
        def current():
            return self.panes(program)[box].text()

        def clear():
            if box == "title":
                SESSION.key("End", "shift+Home", "BackSpace")
            else:
                SESSION.key("ctrl+End", "ctrl+shift+Home", "BackSpace")
            wait_until(lambda: current() == "", STEP_TIMEOUT, f"the {box} box to be empty")

        SESSION.click(*self.panes(program)[box].centre())
        # Keys typed before the click moved the focus would land in the other box.
        wait_until(lambda: self.panes(program)[box].focused(), STEP_TIMEOUT,
                   f"the focus in the {box} box")
        wanted = current() + text
        typed = text
        for attempt in ("type", "type", "paste"):
            if attempt == "type":
                SESSION.type_text(typed)
            else:
                print(f"\nnote: typing into the {box} box lost strokes; pasting instead",
                      file=sys.stderr)
                SESSION.paste_text(typed)
            try:
                wait_until(lambda: current() == wanted, 5, f"the {box} box to read {wanted!r}")
                return
            except HarnessError:
                if attempt == "paste":
                    raise
                # What the box held before the typing goes with the lost strokes.
                clear()
                typed = wanted

    def screenshot(self, window, name):
        os.makedirs(os.path.join(ARTIFACTS, "screenshots"), exist_ok=True)
        path = os.path.join(ARTIFACTS, "screenshots", name)
        if SESSION.screenshot(window, path):
            print(f"\nscreenshot: {path}", file=sys.stderr)

    def assert_seed_text(self, text):
        self.assertTrue(text.startswith(SEED_START), f"seed text starts {text[:20]!r}")
        self.assertTrue(text.endswith("\r\n"), "seed text ends with CR LF")
        self.assertIn("\r\n     \r\n", text, "seed text: the line of five spaces")
        self.assertNotIn("\n", text.replace("\r\n", ""), "seed text: every line break is CR LF")

    def keys(self, window, *keys):
        SESSION.key(*keys, window=window)

    # ---- the flows

    def test_01_first_start(self):
        """First start in an empty folder: the record file with the seed record,
        the splash window for about 4 s, the maximised main window."""
        self.assertFalse(self.file.exists())
        started = time.monotonic()
        program = self.start()
        splash_seen = splash_gone = None
        file_at_splash = None
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline and program.running():
            splash = self.other_window_of(program)
            now = time.monotonic()
            if splash is not None and splash_seen is None:
                splash_seen = now
                file_at_splash = self.file.exists()
                geometry = SESSION.window_geometry(splash)
                splash_state = SESSION.wm_state(splash)
            if splash is None and splash_seen is not None:
                splash_gone = now
                break
            time.sleep(0.05)
        self.assertTrue(program.running(), "the program ended during start-up")
        self.assertIsNotNone(splash_seen, "no splash window was seen")
        self.assertIsNotNone(splash_gone, "the splash window did not go away")
        shown_for = splash_gone - splash_seen
        print(f"\nsplash window seen {splash_seen - started:.1f} s after the start, shown for "
              f"{shown_for:.1f} s, geometry {geometry}", file=sys.stderr)
        self.assertTrue(file_at_splash, "the record file exists once the splash window shows")
        # Its timer runs from its load, which comes after the process start:
        # a bound that a slow machine cannot break. The upper one leaves room
        # for a start-up slowed down by the sanitizers.
        self.assertGreaterEqual(splash_gone - started, 3.8,
                                "the splash window closes 4 s after it was loaded")
        self.assertGreaterEqual(shown_for, 1.5, "the splash window is shown for about 4 s")
        self.assertLessEqual(shown_for, 8.0, "the splash window closes after about 4 s")
        self.assertAlmostEqual(geometry[2], 216, delta=3, msg="splash width (3240 twips)")
        self.assertAlmostEqual(geometry[3], 250, delta=3, msg="splash height (3756 twips)")
        self.assertIn("_NET_WM_STATE_ABOVE", splash_state, "the splash window is topmost")

        window = program.main_window()
        program.wait_caption(caption(1, 1))
        state = SESSION.wm_state(window)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", state)

        records = self.file.records()
        self.assertEqual(len(records), 1, "exactly one record")
        self.assertEqual(records[0][1], SEED_TITLE)
        self.assert_seed_text(records[0][2])

        self.app(program)
        self.assertEqual(self.titles(program), [SEED_TITLE])
        self.assertEqual(self.selected_titles(program), [SEED_TITLE])
        self.assertEqual(self.panes(program)["text"].text(), shown(records[0][2]))

    def test_02_second_copy_refused(self):
        """A second copy says that the program runs already and ends with
        status 1; the X server never showed a window of it but the message
        box. The first goes on."""
        first, window = self.start_and_settle()
        self.app(first)
        with map_watch.Watch(SESSION) as watch:
            second = self.start()
            box = self.assert_message(second, MSG_SECOND_COPY)
            self.answer(second, box, OK)
            code = second.wait_exit()
            shown_windows = watch.stop()
        self.assertEqual(code, 1, "the second copy's exit status")
        own = [w for w in shown_windows if w["pid"] == second.pid or w.get("gone")]
        self.assertEqual([(w["name"], w["override"]) for w in own], [("Zembrel", False)],
                         f"the second copy shows its message box alone: {own}")
        self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", own[0]["type"])
        self.assertTrue(first.running(), "the first copy still runs")
        self.assertEqual(first.caption(), caption(1, 1))
        # It still answers: enter edit mode and cancel it.
        self.keys(window, "ctrl+a")
        self.wait_edit_mode(first)
        self.keys(window, "ctrl+q")
        self.wait_browse_mode(first)
        self.assertEqual(first.caption(), caption(1, 1))
        self.assertEqual(len(self.file.records()), 1)

    def test_12_message_at_start_over_splash(self):
        """A question in the splash window's first seconds (the text a killed
        copy left) is never under the splash window: it goes as the box
        shows."""
        with open(os.path.join(self.folder, "DuVidazo.mdb.recovery.txt"), "wb") as left:
            left.write("Zembrel 未保存的记录\n标题：没存的\n\n没存的文本".encode())
        os.chmod(os.path.join(self.folder, "DuVidazo.mdb.recovery.txt"), 0o600)
        started = time.monotonic()
        program = self.start()
        box_window = wait_until(lambda: program.window_named(lambda n: n == "未保存的记录"),
                                START_TIMEOUT, "the question on the unsaved record")
        asked_after = time.monotonic() - started
        self.assertIsNone(self.splash_of(program), "the splash window stands with the question")
        self.assertIn(box_window, SESSION.stacking())
        box = self.assert_message(program, "上次程序结束时，有一条记录还没有保存：\n“没存的”\n"
                                  "要把它保存为一条新记录吗？", title="未保存的记录")
        print(f"\nquestion {asked_after:.1f} s after the start, splash window gone",
              file=sys.stderr)
        self.answer(program, box, NO)
        self.assertTrue(program.running())

    def test_03_add_record(self):
        """Add through Ctrl+A, type, save with Ctrl+S: the title trimmed, the
        text stored exactly as typed with CR LF line breaks."""
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(1, 1))
        self.screenshot(window, "main-browse.png")
        # Save is off in browse mode, its shortcut too.
        self.keys(window, "ctrl+s")
        self.assert_no_message(program)
        self.assertEqual(len(self.file.records()), 1)
        self.wait_browse_mode(program)

        self.keys(window, "ctrl+a")
        panes = self.wait_edit_mode(program)
        wait_until(lambda: self.panes(program)["title"].focused(), STEP_TIMEOUT,
                   "the focus in the title box")
        self.assertEqual(panes["title"].text(), "")
        self.assertEqual(panes["text"].text(), "")
        title = "  代码 Sample_01 标题  "
        self.enter(program, "title", title)
        text = "  第一行 first line\nsecond: a = b + 1;\n\n    缩进 indented 中文  "
        self.enter(program, "text", text)
        self.screenshot(window, "main-edit.png")

        self.keys(window, "ctrl+s")
        program.wait_caption(caption(2, 1))
        self.wait_browse_mode(program)
        records = self.file.records()
        self.assertEqual(len(records), 2)
        self.assertEqual(records[0][1], SEED_TITLE)
        self.assertEqual(records[1][1], title.strip(" "), "the title is stored trimmed")
        self.assertEqual(records[1][2], text.replace("\n", "\r\n"),
                         "the text is stored as typed, line breaks as CR LF")
        self.assertEqual(self.titles(program), [SEED_TITLE, title.strip(" ")])
        self.assertEqual(self.selected_titles(program), [SEED_TITLE])

    def test_04_save_with_empty_title(self):
        """Saving without a title is refused and keeps what was typed."""
        program, window = self.start_and_settle()
        self.app(program)
        self.keys(window, "ctrl+a")
        self.wait_edit_mode(program)
        text = "只有内容 only text\nline two"
        self.enter(program, "text", text)

        for typed_title in ("", "   "):
            with self.subTest(title=typed_title):
                if typed_title:
                    self.enter(program, "title", typed_title)
                self.keys(window, "ctrl+s")
                box = self.assert_message(program, MSG_EMPTY_FIELD)
                self.answer(program, box, OK)
                panes = self.wait_edit_mode(program)
                self.assertEqual(panes["title"].text(), typed_title, "the title box keeps its text")
                self.assertEqual(panes["text"].text(), text, "the text box keeps its text")
                self.assertEqual(program.caption(), caption(1, 1))
                self.assertEqual(len(self.file.records()), 1, "nothing is stored")

        # Delete, previous and next are off in edit mode, their shortcuts too.
        for shortcut in ("ctrl+d", "ctrl+u", "ctrl+n"):
            self.keys(window, shortcut)
        self.assert_no_message(program)
        self.wait_edit_mode(program)
        self.assertEqual(program.caption(), caption(1, 1))

        self.keys(window, "ctrl+q")
        self.wait_browse_mode(program)
        self.assertEqual(program.caption(), caption(1, 1))

    def test_05_delete(self):
        """Ctrl+D on a user record: No keeps it, Yes removes it from the file;
        the seed record is refused."""
        self.file.create([
            (SEED_TITLE, "种子记录\r\n"),
            ("甲 first", "第一条\r\nfirst"),
            ("乙 second", "第二条\r\nsecond"),
        ])
        before = self.file.records()
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(3, 1))
        self.keys(window, "ctrl+n")
        program.wait_caption(caption(3, 2))

        self.keys(window, "ctrl+d")
        box = self.assert_message(program, MSG_CONFIRM_DELETE_FINAL, title="删除记录")
        self.answer(program, box, NO)
        self.assertEqual(self.file.records(), before, "declining changes nothing in the file")
        self.assertEqual(program.caption(), caption(3, 2))
        self.assertEqual(self.selected_titles(program), ["甲 first"])

        self.keys(window, "ctrl+d")
        box = self.assert_message(program, MSG_CONFIRM_DELETE_FINAL, title="删除记录")
        self.answer(program, box, YES)
        program.wait_caption(caption(2, 2))
        self.assertEqual(self.file.records(), [before[0], before[2]])
        self.assertEqual(self.titles(program), [SEED_TITLE, "乙 second"])
        self.assertEqual(self.selected_titles(program), ["乙 second"])
        self.assertEqual(self.panes(program)["text"].text(), "第二条\nsecond")

        self.keys(window, "ctrl+u")
        program.wait_caption(caption(2, 1))
        self.keys(window, "ctrl+d")
        box = self.assert_message(program, MSG_SEED_REFUSED)
        self.answer(program, box, OK)
        self.assertEqual(self.file.records(), [before[0], before[2]], "the seed record stays")
        self.assertEqual(program.caption(), caption(2, 1))

    def test_06_prepared_file(self):
        """A file made with other tools: every title listed in table order, the
        missing seed record added last and selected, a large text shown."""
        big = "".join(f"第{n:06d}行 line {n} of the large text 'quoted' \"too\"\r\n"
                      for n in range(60000))
        prepared = [
            ("Alpha", "first Alpha"),
            ("alpha", "lower case"),
            ("Alpha", "second Alpha"),
            ("It's \"quoted\" 引号", "quotes"),
            ("大文本 large", big),
            ("  末尾 last  ", "the last prepared record"),
        ]
        self.file.create(prepared)
        self.assertGreater(len(big.encode("utf-8")), 3_000_000)

        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(7, 7))
        records = self.file.records()
        self.assertEqual([(title, text) for _, title, text in records[:6]], prepared,
                         "the prepared records stay as they were")
        self.assertEqual(len(records), 7)
        self.assertEqual(records[6][1], SEED_TITLE, "the seed record is added last")
        self.assert_seed_text(records[6][2])
        self.assertEqual(self.titles(program), [title for title, _ in prepared] + [SEED_TITLE])
        self.assertEqual(self.selected_titles(program), [SEED_TITLE])
        self.assertEqual(self.panes(program)["text"].text(), shown(records[6][2]))

        self.keys(window, "ctrl+u")
        program.wait_caption(caption(7, 6))
        self.keys(window, "ctrl+u")
        program.wait_caption(caption(7, 5))
        expected = shown(big)
        text_box = self.panes(program)["text"]
        wait_until(lambda: text_box.char_count() == len(expected), STEP_TIMEOUT,
                   f"the text pane to hold {len(expected)} characters")
        self.assertEqual(text_box.text_range(0, 200), expected[:200])
        self.assertEqual(text_box.text_range(len(expected) - 200, len(expected)),
                         expected[-200:])
        self.assertEqual(self.selected_titles(program), ["大文本 large"])

    def test_07_splitter_drag(self):
        """Dragging the splitter moves the boundary between the panes, within
        the limits."""
        program, window = self.start_and_settle()
        self.app(program)
        outer = SESSION.window_geometry(window)
        left, right, _, _ = SESSION.frame_extents(window)
        outer_width = outer[2] + left + right

        def boundary():
            panes = self.panes(program)
            return panes["list"].extents(), panes["text"].extents()

        listing, text = boundary()
        client_left = listing[0]
        text_right = text[0] + text[2]
        print(f"\nwindow outer width {outer_width}, list {listing}, text {text}", file=sys.stderr)
        self.assertAlmostEqual(listing[2], 200, delta=2, msg="first split at 3000 twips")

        def drag_to(target_x, expected_width, bar_at=None):
            listing, _ = boundary()
            grip = (listing[0] + listing[2] + 1, listing[1] + listing[3] // 2)
            bar = []
            if bar_at is not None:
                # The grey drag bar (half the handle's 150 twips wide) sits
                # at the clamped place while the button is down.
                def look():
                    wait_until(lambda: SESSION.pixel(bar_at + 2, grip[1]) == (128, 128, 128), 5,
                               f"the grey drag bar at x={bar_at}")
                    bar.append(True)
            SESSION.drag(grip, (target_x, grip[1]),
                         before_release=look if bar_at is not None else None)
            if bar_at is not None:
                self.assertTrue(bar, "the drag bar was seen")
            wait_until(lambda: abs(boundary()[0][2] - expected_width) <= 2, STEP_TIMEOUT,
                       f"the title list to be {expected_width} px wide (dragged to {target_x})")
            listing, text = boundary()
            self.assertAlmostEqual(text[0], client_left + expected_width + 3, delta=2,
                                   msg="the text pane starts 40 twips right of the split")
            self.assertAlmostEqual(text[0] + text[2], text_right, delta=2,
                                   msg="the text pane keeps its right edge")

        drag_to(client_left + 400, 400, bar_at=client_left + 400)
        drag_to(client_left + 150, 150)  # 2250 twips: allowed
        # Below 2000 twips the split falls back to 3000; the bar itself stops
        # at 500 twips from the left edge.
        drag_to(client_left + 5, 200, bar_at=client_left + 33)
        # The split stays 3000 twips, the bar 500 twips, inside the outer width.
        drag_to(client_left + outer_width - 5, outer_width - 200,
                bar_at=client_left + outer_width - 34)
        drag_to(client_left + 300, 300)

    def test_08_close_ends_program(self):
        """Closing the main window through the window manager ends the program
        with exit code 0."""
        ways = {
            # openbox's own key binding for Close
            "alt+F4": lambda window: self.keys(window, "alt+F4"),
            # the close request a title bar's close box sends
            "_NET_CLOSE_WINDOW": lambda window: SESSION.x("wmctrl", "-i", "-c", hex(window)),
        }
        for way, close in ways.items():
            with self.subTest(way=way):
                program, window = self.start_and_settle()
                close(window)
                self.assertEqual(program.wait_exit(), 0)

    def test_09_about_and_help(self):
        """About and Help open once each, close with their buttons, and Exit
        with both open ends the program. On a machine with no e-mail program
        (nothing on the PATH: no xdg-open, no browser), E-Mail says so and
        gives the address to copy."""
        nothing = os.path.join(self.folder, "empty-path")
        os.mkdir(nothing)
        program, window = self.start_and_settle(env={"PATH": nothing, "BROWSER": ""})
        self.app(program)

        self.keys(window, "ctrl+x")
        box, _, texts = self.message_box(program)
        self.assertTrue(any("没有可以写电子邮件的程序" in text for text in texts), texts)
        self.assertIn("linxiaozhou@zembrel.example", texts, "the address to copy")
        self.answer(program, box, OK)

        def count(name):
            return sum(1 for w in program.windows() if SESSION.window_name(w) == name)

        for shortcut, name, close in (("ctrl+b", "关于Zembrel", "确    定"),
                                      ("ctrl+h", "“Zembrel”帮助", "返     回")):
            with self.subTest(window=name):
                self.keys(window, shortcut)
                wait_until(lambda: count(name) == 1, STEP_TIMEOUT, f"the window {name}")
                self.keys(window, shortcut)
                time.sleep(1.0)
                self.assertEqual(count(name), 1, f"{name} opens only once")
                dialog = wait_until(lambda: SESSION.a11y.window(
                    program.pid, lambda n: n.name == name), STEP_TIMEOUT, name)
                button = dialog.button(close)
                self.assertIsNotNone(button, f"the close button of {name}")
                SESSION.click(*button.centre())
                wait_until(lambda: count(name) == 0, STEP_TIMEOUT, f"{name} to close")
                self.assertTrue(program.running())

        self.keys(window, "ctrl+b")
        wait_until(lambda: count("关于Zembrel") == 1, STEP_TIMEOUT, "the About window")
        self.keys(window, "ctrl+h")
        wait_until(lambda: count("“Zembrel”帮助") == 1, STEP_TIMEOUT, "the Help window")
        self.keys(window, "ctrl+e")
        self.assertEqual(program.wait_exit(), 0)

    # ---- the find window

    def find_window(self, program):
        """The find window on the screen and on the accessibility bus:
        (X window, node)."""
        window = wait_until(lambda: program.alive() and program.window_named(
            lambda n: n == FIND_CAPTION), STEP_TIMEOUT, f"the window {FIND_CAPTION}")
        node = wait_until(lambda: SESSION.a11y.window(
            program.pid, lambda n: n.name == FIND_CAPTION and n.showing()),
            STEP_TIMEOUT, f"{FIND_CAPTION} on the accessibility bus")
        return window, node

    def find_box(self, node):
        boxes = [n for n in node.find_all(role="text") if n.showing()]
        self.assertEqual(len(boxes), 1, f"one query box in {FIND_CAPTION}: {boxes}")
        return boxes[0]

    def search_for(self, program, window, node, query):
        """Empties the query box, types `query` and presses Return, as a
        person does in the find window."""
        box = self.find_box(node)
        SESSION.activate(window)
        SESSION.key("ctrl+a", "BackSpace")
        wait_until(lambda: box.text() == "", STEP_TIMEOUT, "the query box to be empty")
        SESSION.type_text(query)
        try:
            wait_until(lambda: box.text() == query, 5, f"the query box to read {query!r}")
        except HarnessError:
            print("\nnote: typing into the query box lost strokes; pasting instead",
                  file=sys.stderr)
            SESSION.key("ctrl+a", "BackSpace")
            SESSION.paste_text(query)
            wait_until(lambda: box.text() == query, STEP_TIMEOUT,
                       f"the query box to read {query!r}")
        SESSION.key("Return")

    def test_10_find_and_edit(self):
        """Find a record by one Chinese character of its text through Ctrl+K,
        edit its title in place with Ctrl+R and save with Ctrl+S: the same
        record in the file with the new title and its text as it was. No
        match says so and moves nothing; the seed record cannot be edited."""
        key_text = "第二条 second\r\n打开门的钥匙 the key\r\n\r\n    last line"
        self.file.create([
            (SEED_TITLE, "种子记录\r\n"),
            ("甲 first", "第一条\r\nfirst"),
            ("乙 second", key_text),
            ("丙 third", "第三条 third\r\n门 door"),
        ])
        before = self.file.records()
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(4, 1))
        self.assertEqual(self.selected_titles(program), [SEED_TITLE])

        # The seed record is refused and browse mode stays.
        self.keys(window, "ctrl+r")
        box = self.assert_message(program, MSG_SEED_NOT_EDITABLE)
        self.answer(program, box, OK)
        self.wait_browse_mode(program)
        self.assertEqual(program.caption(), caption(4, 1))

        self.keys(window, "ctrl+k")
        find_window, find = self.find_window(program)
        options = {n.name: n for n in find.find_all(role="radio button")}
        self.assertEqual(sorted(options), sorted(FIND_WHERE), "where to look")
        checked = [name for name, n in options.items() if n.checked()]
        self.assertEqual(checked, ["程序名称和附注"], "titles and texts are searched by default")
        self.assertIsNotNone(find.button("查找下一个"), "the button 查找下一个")
        wait_until(lambda: self.find_box(find).focused(), STEP_TIMEOUT,
                   "the focus in the query box")

        # A character held by no record: a message naming it, nothing moves.
        self.search_for(program, find_window, find, "鑫")
        box = self.assert_message(program, "找不到“鑫”")
        self.answer(program, box, OK)
        self.assertEqual(program.caption(), caption(4, 1))
        self.assertEqual(self.selected_titles(program), [SEED_TITLE])
        self.assertEqual(self.panes(program)["text"].text(), shown(before[0][2]))

        # The one character only the second user record's text holds.
        self.search_for(program, find_window, find, "钥")
        program.wait_caption(caption(4, 3))
        self.assert_no_message(program)
        self.assertEqual(self.selected_titles(program), ["乙 second"])
        text1 = self.panes(program)["text"]
        self.assertEqual(text1.text(), shown(key_text))
        at = shown(key_text).index("钥")
        self.assertEqual(text1.selection(), (at, at + 1), "the occurrence is marked in Text1")

        # Closed with its close box (the request the title bar sends); the
        # found record stays selected.
        SESSION.x("wmctrl", "-i", "-c", hex(find_window))
        wait_until(lambda: program.window_named(lambda n: n == FIND_CAPTION) is None,
                   STEP_TIMEOUT, f"{FIND_CAPTION} to close")
        self.assertEqual(program.caption(), caption(4, 3))
        self.assertEqual(self.selected_titles(program), ["乙 second"])
        self.screenshot(window, "main-found.png")

        self.keys(window, "ctrl+r")
        panes = self.wait_edit_mode(program)
        self.assertEqual(program.caption(), caption(4, 3), "edit mode keeps the caption")
        self.assertEqual(panes["title"].text(), "乙 second")
        self.assertEqual(panes["text"].text(), shown(key_text))
        wait_until(lambda: self.panes(program)["title"].focused(), STEP_TIMEOUT,
                   "the focus in the title box")
        SESSION.key("End")
        SESSION.type_text("改")
        wait_until(lambda: self.panes(program)["title"].text() == "乙 second改", STEP_TIMEOUT,
                   "the title box to read '乙 second改'")

        self.keys(window, "ctrl+s")
        self.wait_browse_mode(program)
        program.wait_caption(caption(4, 3))
        expected = list(before)
        expected[2] = (before[2][0], "乙 second改", key_text)
        self.assertEqual(self.file.records(), expected,
                         "the same record with the new title, its text and the others as they were")
        self.assertEqual(self.titles(program), [SEED_TITLE, "甲 first", "乙 second改", "丙 third"])
        self.assertEqual(self.selected_titles(program), ["乙 second改"])
        self.assertEqual(self.panes(program)["text"].text(), shown(key_text))

    def choose_menu_item(self, program, window, name):
        """Opens 数据库操作 with Alt+F and clicks the item `name`."""
        def showing_item():
            for top in SESSION.a11y.windows(program.pid):
                for node in top.find_all(role="menu item", name=name):
                    if node.showing() and node.extents()[2] > 0:
                        return node
            return None

        # A key that comes while the window is taking the focus back may open
        # nothing: pressed once more.
        for attempt in range(2):
            self.keys(window, "alt+f")
            try:
                item = wait_until(showing_item, STEP_TIMEOUT / 2, f"the menu item {name}")
                break
            except HarnessError:
                if attempt:
                    raise
                SESSION.key("Escape")
        self.assertTrue(item.enabled(), f"{name} is enabled in browse mode")
        SESSION.click(*item.centre())

    def pick_in_file_dialog(self, program, caption_text, path):
        """Types `path` into the file dialog captioned `caption_text` and
        accepts it with Return; waits for the dialog to close."""
        dialog = wait_until(lambda: SESSION.a11y.window(
            program.pid, lambda n: n.role == "dialog" and n.name == caption_text and n.showing()),
            STEP_TIMEOUT, f"the file dialog {caption_text}")

        def name_box():
            for node in dialog.find_all(role="text"):
                if node.showing() and node.focused():
                    return node
            return None

        box = wait_until(name_box, STEP_TIMEOUT, "the focused file name box")
        suggested = box.text()
        # In place of the name the dialog suggests.
        SESSION.key("ctrl+a")
        SESSION.type_text(path, delay=20)
        wait_until(lambda: box.text() == path, STEP_TIMEOUT, f"the file name box to read {path}")
        SESSION.key("Return")
        wait_until(lambda: SESSION.a11y.window(
            program.pid, lambda n: n.role == "dialog" and n.name == caption_text
            and n.showing()) is None, STEP_TIMEOUT, f"the file dialog {caption_text} to close")
        return suggested

    def message_starting(self, program, start):
        """The open message box whose text starts with `start`, and that text."""
        box, box_title, texts = self.message_box(program)
        self.assertEqual(box_title, "Zembrel", "message box caption")
        matching = [text for text in texts if text.startswith(start)]
        self.assertTrue(matching, f"a message starting {start!r}: {texts}")
        return box, matching[0]

    def test_18_export_and_import(self):
        """Export the library to JSON through 数据库操作 > 导出…, then in a
        fresh library import it through 导入…: after the summary and Yes, the
        fresh file holds its own seed record and then every other record of
        the first, byte for byte and in order (read with sqlite3). Then
        撤销导入 and Yes move every imported record into the trash at once.
        Both dialogs open in the user's documents folder, where a bare name
        lands; the export's suggests a dated name."""
        records = [
            (SEED_TITLE, "种子记录\r\n"),
            ("甲 CR LF", "第一行\r\n第二行\r\n"),
            ("乙 制表", "\ttab\there"),
            ("丙 😀 𠀀", "emoji 😀 and 𝄞 beyond the BMP"),
            ('丁 "quotes" \\', 'C:\\path "x" \\n'),
            ("长" * 100, "a title of 100 characters"),
            ("同名", "first"),
            ("同名", "second"),
        ]
        self.file.create(records)
        source = self.file.records()
        home = tempfile.mkdtemp(prefix="home-", dir=WORK)
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        documents = os.path.join(home, "Documents")
        os.mkdir(documents)
        user = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share")}
        program, window = self.start_and_settle(env=user)
        self.app(program)
        program.wait_caption(caption(len(records), 1))

        exported = os.path.join(documents, "library.json")
        self.choose_menu_item(program, window, "导出…")
        suggested = self.pick_in_file_dialog(program, "导出", "library")
        self.assertEqual(suggested, time.strftime("Zembrel-导出-%Y-%m-%d.json"),
                         "the name the export suggests")
        box = self.assert_message(program, f"已导出 {len(records)} 条记录。")
        self.answer(program, box, OK)
        self.assertTrue(os.path.isfile(exported), "the JSON file is there")
        self.assertEqual(self.file.records(), source, "exporting changes nothing in the file")
        program.stop()

        # A fresh library in a folder of its own.
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.folder = harness.fresh_folder(ZEMBREL, parent=WORK)
        fresh = harness.RecordFile(os.path.join(self.folder, "DuVidazo.mdb"))
        program, window = self.start_and_settle(env=user)
        self.app(program)
        program.wait_caption(caption(1, 1))
        self.choose_menu_item(program, window, "导入…")
        self.pick_in_file_dialog(program, "导入", "library.json")
        box, summary = self.message_starting(program, "将在末尾增加")
        self.assertIn(f"将在末尾增加 {len(records) - 1} 条记录。", summary)
        self.assertIn(f"跳过了 1 条“{SEED_TITLE}”", summary)
        self.assertTrue(summary.endswith("是否继续导入？"), summary)
        # Yes: the import runs and its report follows at once.
        SESSION.click(*box.button(*YES).centre())
        done = f"已导入 {len(records) - 1} 条记录。"
        box = wait_until(lambda: SESSION.a11y.window(
            program.pid, lambda n: n.role in ("alert", "dialog") and n.showing()
            and any(node.name.startswith(done) for node in n.find_all(role="label"))),
            STEP_TIMEOUT, f"the message {done}")
        self.answer(program, box, OK)
        program.wait_caption(caption(len(records), 1))

        imported = fresh.records()
        self.assertEqual(len(imported), len(records))
        self.assertEqual(imported[0][1], SEED_TITLE)
        self.assert_seed_text(imported[0][2])
        self.assertEqual([row[1:] for row in imported[1:]], [row[1:] for row in source[1:]],
                         "every record after the seed, byte for byte and in order")
        self.assertEqual(self.titles(program), [row[1] for row in imported])

        self.choose_menu_item(program, window, "撤销导入")
        box, box_title, texts = self.message_box(program)
        self.assertEqual(box_title, "撤销导入", "the question's caption")
        self.assertTrue(any(text.startswith("确定要撤销最近一次导入吗？") for text in texts), texts)
        SESSION.click(*box.button(*YES).centre())
        box, moved = self.message_starting(program, "已把")
        self.assertEqual(moved, f"已把 {len(records) - 1} 条记录移入回收站。")
        self.answer(program, box, OK)
        program.wait_caption(caption(1, 1))
        self.assertEqual([row[1] for row in fresh.records()], [SEED_TITLE])
        self.assertEqual(fresh.trash_titles(), [row[1] for row in imported[1:]],
                         "the imported records in the trash, in their order")

    def test_11_upgrade_old_file(self):
        """A record file of the program on Windows (Jet 4) as DuVidazo.mdb: the
        question answered Yes, every record listed in the old order, and the old
        file kept beside the new one byte for byte."""
        fixture = os.path.join(JET_DATA, "jet4-access2000.mdb")
        with open(fixture + ".json", encoding="utf-8") as listing:
            expected = [(title, text or "") for title, text in json.load(listing)]
        shutil.copyfile(fixture, self.file.path)
        old_name = self.file.path + ".jet"

        program = self.start()
        box, title, texts = self.message_box(program, timeout=START_TIMEOUT)
        self.assertEqual(title, "Zembrel")
        if texts is not None:
            self.assertTrue(any("DuVidazo.mdb.jet" in text for text in texts), texts)
        self.assertIsNone(program.window_named(lambda n: n.startswith(MAIN)),
                          "no main window before the question is answered")
        # The summary follows the question at once: click Yes without waiting
        # for no box to be open.
        if SESSION.a11y is None:
            SESSION.key("Return", window=box)
        else:
            SESSION.click(*box.button(*YES).centre())

        def summary():
            if SESSION.a11y is None:
                return program.window_named(lambda n: n == "Zembrel")
            return SESSION.a11y.window(
                program.pid, lambda n: n.role in ("alert", "dialog") and n.showing() and any(
                    "条记录" in label.name for label in n.find_all(role="label") if label.name))
        box = wait_until(summary, START_TIMEOUT, "the upgrade's summary")
        if SESSION.a11y is not None:
            texts = [node.name for node in box.find_all(role="label") if node.name]
            self.assertTrue(any("共 11 条记录" in text and old_name in text for text in texts),
                            texts)
        self.answer(program, box, OK)

        window = program.main_window()
        wait_until(lambda: self.splash_of(program) is None or not program.running(),
                   START_TIMEOUT, "the splash window to close")
        self.app(program)
        # The old file holds the seed record first: it is selected.
        program.wait_caption(caption(11, 1))
        self.assertEqual(self.titles(program), [title for title, _ in expected])
        self.assertEqual([(title, text) for _, title, text in self.file.records()], expected)
        with open(old_name, "rb") as kept, open(fixture, "rb") as original:
            self.assertEqual(kept.read(), original.read(), "the old file is kept unchanged")
        # Beside them only the folder of the day's first backup, made by then.
        backups = self.file.path + ".backups"
        wait_until(lambda: os.path.isdir(backups) and any(
            name.endswith(".mdb") and not name.startswith(".") for name in os.listdir(backups)),
            STEP_TIMEOUT,
            "the day's first backup")
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["DuVidazo.mdb", "DuVidazo.mdb.backups", "DuVidazo.mdb.jet", "zembrel"])
        SESSION.activate(window)
    def test_15_delete_and_undo(self):
        """In a file the program made, Ctrl+D keeps the record in the trash and
        Ctrl+Z brings it back into its place: same rowid, same fields."""
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(1, 1))
        program.stop()
        self.file._sql("INSERT INTO Zembrel VALUES ('甲 first', '第一条' || char(13, 10) || 'one');"
                       "INSERT INTO Zembrel VALUES ('乙 second', '第二条');"
                       "INSERT INTO Zembrel VALUES ('丙 third', '第三条');\n")
        before = self.file.records()
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(4, 1))
        self.keys(window, "ctrl+n")
        self.keys(window, "ctrl+n")
        program.wait_caption(caption(4, 3))
        self.keys(window, "ctrl+d")
        box = self.assert_message(program, MSG_CONFIRM_DELETE, title="删除记录")
        self.answer(program, box, YES)
        program.wait_caption(caption(3, 3))
        self.assertEqual(self.file.records(), [before[0], before[1], before[3]])
        self.keys(window, "ctrl+z")
        program.wait_caption(caption(4, 3))
        self.assertEqual(self.file.records(), before, "the record is back with its rowid")
        self.assertEqual(self.selected_titles(program), ["乙 second"])
        self.assertEqual(self.panes(program)["text"].text(), "第二条")

    def small_disk(self, free):
        """Moves the flow's folder onto a file system of its own holding the
        program and `free` bytes more; unmounted when the flow ends."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small disk needs root")
        point = tempfile.mkdtemp(prefix="zembrel-e2e-disk-", dir=WORK)
        size = os.path.getsize(ZEMBREL) + free
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", point],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if mounted.returncode != 0:
            self.skipTest("this system does not let a flow mount a tmpfs")
        self.mounts.append(point)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = harness.fresh_folder(ZEMBREL, parent=point)
        self.file = harness.RecordFile(os.path.join(self.folder, "DuVidazo.mdb"))

    @staticmethod
    def fill_disk(folder):
        """Fills the file system holding `folder` to the last byte; the filler."""
        filler = os.path.join(folder, "filler")
        with open(filler, "wb", buffering=0) as stream:
            for size in (1 << 16, 1):
                try:
                    while True:
                        stream.write(b"F" * size)
                except OSError:
                    pass
        return filler

    def test_17_save_on_a_full_disk(self):
        """A new record saved with Ctrl+S on a full disk: the engine's error
        and that nothing was saved, then edit mode with both boxes as typed
        and the file as it was; once space is freed the same Ctrl+S stores
        the record, once."""
        self.small_disk(4 << 20)
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(1, 1))
        # The day's first backup is made before the disk fills.
        backups = self.file.path + ".backups"
        wait_until(lambda: os.path.isdir(backups) and any(
            not name.startswith(".") for name in os.listdir(backups)), STEP_TIMEOUT,
            "the day's first backup")
        before = self.file.records()

        self.keys(window, "ctrl+a")
        self.wait_edit_mode(program)
        title = "满盘时的标题"
        text = "磁盘满了也不能丢\n第二行 second line"
        self.enter(program, "title", title)
        self.enter(program, "text", text)
        filler = self.fill_disk(self.folder)

        self.keys(window, "ctrl+s")
        box, box_title, texts = self.message_box(program)
        self.assertEqual(box_title, "Zembrel")
        if texts is not None:
            said = "\n".join(texts)
            self.assertIn("数据库错误 13：", said, "the engine's number")
            self.assertIn(MSG_NOTHING_SAVED, said)
        self.answer(program, box, OK)
        panes = self.wait_edit_mode(program)
        self.assertEqual(panes["title"].text(), title)
        self.assertEqual(panes["text"].text(), text)
        self.assertEqual(program.caption(), caption(1, 1))
        self.assertEqual(self.file.records(), before, "nothing is stored")

        os.remove(filler)
        self.keys(window, "ctrl+s")
        self.wait_browse_mode(program)
        program.wait_caption(caption(2, 1))
        self.assert_no_message(program)
        records = self.file.records()
        self.assertEqual(records[:-1], before)
        self.assertEqual(records[-1][1:], (title, text.replace("\n", "\r\n")))
        self.assertEqual(self.titles(program), [SEED_TITLE, title])

    def server_library(self):
        """A private PostgreSQL server with an empty database "library", ended
        with the flow; the server and the program's arguments for it."""
        if not pg_server.available():
            self.skipTest("the PostgreSQL server is not installed (see tools/packages.txt)")
        # A folder of its own that the server's user can reach.
        server_folder = tempfile.mkdtemp(prefix="zembrel-e2e-server-")
        self.addCleanup(shutil.rmtree, server_folder, True)
        server = pg_server.Server(SESSION.processes, server_folder)
        self.addCleanup(server.stop)
        server.init().start()
        server.sql("postgres", "CREATE DATABASE library")
        return server, ["--server", server.uri("library")]

    def test_16_two_copies_on_a_server(self):
        """Two copies on one library on a PostgreSQL server: a record added in
        one shows in the other; an edit that the other overtook gets the
        "changed by another program" message; the server killed mid-save
        keeps everything reported saved, and the typed text stays."""
        server, arguments = self.server_library()
        one, one_window = self.start_and_settle(arguments, server.env())
        self.app(one)
        # The first copy made the library with its seed record and shows it.
        one.wait_caption(caption(1, 1))
        two, two_window = self.start_and_settle(arguments, server.env())
        self.app(two)
        two.wait_caption(caption(1, 1))  # the seed record, made by the first
        self.assertEqual([r[1] for r in server.records("library")], [SEED_TITLE])

        # Added in one, shown in the other, whose selection stays.
        SESSION.activate(one_window)
        self.keys(one_window, "ctrl+a")
        self.wait_edit_mode(one)
        self.enter(one, "title", "来自一号")
        self.enter(one, "text", "一号写的")
        self.keys(one_window, "ctrl+s")
        one.wait_caption(caption(2, 1))
        saved = time.monotonic()
        wait_until(lambda: self.titles(two) == [SEED_TITLE, "来自一号"], STEP_TIMEOUT,
                   "the record added in one copy to show in the other")
        print(f"\nnote: the other copy showed the record after "
              f"{time.monotonic() - saved:.2f} s (polled over AT-SPI)", file=sys.stderr)
        two.wait_caption(caption(2, 1))
        self.assertEqual(self.selected_titles(two), [SEED_TITLE])

        # Both edit the new record; the second save is refused.
        for program, window in ((one, one_window), (two, two_window)):
            SESSION.activate(window)
            self.keys(window, "ctrl+n")
            program.wait_caption(caption(2, 2))
            self.keys(window, "ctrl+r")
            self.wait_edit_mode(program)
        SESSION.activate(two_window)
        self.enter(two, "text", "，二号改的")
        self.keys(two_window, "ctrl+s")
        self.wait_browse_mode(two)
        SESSION.activate(one_window)
        self.enter(one, "text", "，一号改的")
        self.keys(one_window, "ctrl+s")
        box = self.assert_message(one, MSG_CHANGED)
        self.answer(one, box, OK)
        self.assertEqual(self.panes(one)["text"].text(), "一号写的，一号改的")
        records = server.records("library")
        self.assertEqual(records[1][1:], ("来自一号", "一号写的，二号改的"))

        # The server dies; a save then fails with the server's error and
        # keeps the typed text; what was saved before is all there.
        server.kill()
        self.keys(one_window, "ctrl+s")
        box, _, texts = self.message_box(one)
        self.assertTrue(texts is None or any("127.0.0.1" in t for t in texts),
                        f"the message names the server: {texts}")
        self.answer(one, box, OK)
        self.assertEqual(self.panes(one)["text"].text(), "一号写的，一号改的")
        server.start()
        self.assertEqual(server.records("library"), records)

    def test_14_screen_reader(self):
        """Orca, speech off and its log read, follows the title list: Tab
        back into the list says the selected title, Down the next one; the
        caption's changes are said, after a save too. Windows and panels have
        their roles."""
        self.require_a11y()
        if not screen_reader.available():
            self.skipTest("orca is not installed (see tools/packages.txt)")
        self.file.create([(SEED_TITLE, "种子"), ("甲 first", "第一条"), ("乙 second", "第二条")])
        # In the flow's folder, so that a failure keeps Orca's log.
        orca = screen_reader.Orca(SESSION, os.path.join(self.folder, "orca"))
        self.addCleanup(orca.stop)
        orca.start()
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(3, 1))
        frame = self.main_frame(program)
        self.assertEqual([n.role for n in frame.find_all(name="工具栏")], ["panel"], "the toolbar")
        wait_until(lambda: self.panes(program)["list"].focused(), STEP_TIMEOUT,
                   "the focus in the title list")

        # Out to the toolbar's last button and back into the list: the list,
        # then its selected title.
        self.keys(window, "shift+Tab")
        mark = orca.mark()
        self.keys(window, "Tab")
        orca.wait_said(mark, "程序名称")
        orca.wait_said(mark, SEED_TITLE)

        # Down: the next title, and the caption's change.
        mark = orca.mark()
        self.keys(window, "Down")
        program.wait_caption(caption(3, 2))
        orca.wait_said(mark, "甲 first")
        orca.wait_event(mark, "object:property-change:accessible-name",
                        f"[frame | {caption(3, 2)}]")
        orca.wait_said(mark, caption(3, 2))
        self.assertEqual(self.selected_titles(program), ["甲 first"])
        self.assertFalse(orca.said_since(mark, SEED_TITLE), "only the new title is said")
        mark = orca.mark()
        self.keys(window, "Down")
        orca.wait_said(mark, "乙 second")

        # A save: the caption with the new count and the first position.
        self.keys(window, "ctrl+a")
        self.wait_edit_mode(program)
        self.enter(program, "title", "丙 third")
        self.enter(program, "text", "第三条")
        mark = orca.mark()
        self.keys(window, "ctrl+s")
        program.wait_caption(caption(4, 1))
        # The caption's change reaches Orca as the frame's name change and is
        # said, and the focus is back in the list on the selected title.
        orca.wait_event(mark, "object:property-change:accessible-name",
                        f"[frame | {caption(4, 1)}]")
        orca.wait_said(mark, caption(4, 1))
        orca.wait_said(mark, SEED_TITLE)
        self.assertEqual([r[1] for r in self.file.records()],
                         [SEED_TITLE, "甲 first", "乙 second", "丙 third"])

        # The find window is a dialog.
        self.keys(window, "ctrl+k")
        find_window, find = self.find_window(program)
        self.assertEqual(find.role, "dialog", "the find window")
        self.keys(find_window, "Escape")


    def said_once(self, orca, mark, text):
        """Orca says `text` after `mark`, and no second time within a moment."""
        orca.wait_said(mark, text)
        time.sleep(0.5)
        heard = [u for u in orca.utterances(mark) if u.rstrip(".") == text]
        self.assertEqual(len(heard), 1, f"{text!r} once: {orca.utterances(mark)}")

    def test_22_screen_reader_session(self):
        """A session with Orca and the keyboard alone, what is said asserted at
        each step: browse, edit (the whole title, and the word queries on a
        Chinese title that once froze the program), save, add, delete with
        the record named, undo, find with F3 and Shift+F3 from the find window,
        Help's topics and the backups list."""
        self.require_a11y()
        if not screen_reader.available():
            self.skipTest("orca is not installed (see tools/packages.txt)")
        # A file the program made (it keeps a trash), with its first backup.
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(1, 1))
        backups = os.path.join(self.folder, "DuVidazo.mdb.backups")
        first = wait_until(lambda: [n for n in os.listdir(backups) if n.endswith(".mdb")]
                           if os.path.isdir(backups) else None,
                           STEP_TIMEOUT, "the day's first backup")[0]
        program.stop()
        shutil.copy(os.path.join(backups, first),
                    os.path.join(backups, "DuVidazo-2026-12-30-101500.mdb"))
        self.file._sql("INSERT INTO Zembrel VALUES ('咏鹅', '鹅鹅鹅，曲项向天歌。');"
                       "INSERT INTO Zembrel VALUES ('静夜思', '床前明月光，疑是地上霜。');"
                       "INSERT INTO Zembrel VALUES ('春晓', '夜来风雨声，明月知多少。');\n")
        orca = screen_reader.Orca(SESSION, os.path.join(self.folder, "orca"))
        self.addCleanup(orca.stop)
        orca.start()
        mark = orca.mark()
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(4, 1))

        # The start: the list and its title, and no dialog left open.
        orca.wait_said(mark, "程序名称")
        orca.wait_said(mark, SEED_TITLE)
        self.assertFalse(orca.said_since(mark, "unfocused"), orca.utterances(mark))

        # Browse: each title once, with the caption.
        mark = orca.mark()
        self.keys(window, "Down")
        self.said_once(orca, mark, "咏鹅")
        orca.wait_said(mark, caption(4, 2))

        # Edit: the mode and the whole title; Home and End on the Chinese
        # title ask for its words, and the program goes on.
        mark = orca.mark()
        self.keys(window, "ctrl+r")
        orca.wait_said(mark, "标题")
        self.said_once(orca, mark, "咏鹅")
        orca.wait_said(mark, "修改记录")
        mark = orca.mark()
        self.keys(window, "Home")
        orca.wait_said(mark, "咏")
        self.keys(window, "End")
        SESSION.paste_text("诗")
        wait_until(lambda: self.panes(program)["title"].text() == "咏鹅诗", STEP_TIMEOUT,
                   "the title box to read 咏鹅诗")
        mark = orca.mark()
        self.keys(window, "ctrl+s")
        orca.wait_said(mark, "已保存")
        self.wait_browse_mode(program)
        wait_until(lambda: self.panes(program)["list"].focused(), STEP_TIMEOUT,
                   "the focus back in the list")
        orca.wait_said(mark, "咏鹅诗")

        # Add: the mode, the boxes by name; a pasted Chinese title and Home.
        mark = orca.mark()
        self.keys(window, "ctrl+a")
        orca.wait_said(mark, "标题")
        orca.wait_said(mark, "增加记录")
        SESSION.paste_text("新增的测试记录二")
        mark = orca.mark()
        self.keys(window, "Home")
        orca.wait_said(mark, "新")
        mark = orca.mark()
        self.keys(window, "Tab")
        orca.wait_said(mark, "正文")
        SESSION.paste_text("第二条测试")
        mark = orca.mark()
        self.keys(window, "ctrl+s")
        orca.wait_said(mark, "已保存")
        program.wait_caption(caption(5, 1))

        # Delete: the question names the record.
        self.keys(window, "End")
        program.wait_caption(caption(5, 5))
        mark = orca.mark()
        self.keys(window, "ctrl+d")
        orca.wait_said(mark, "删除记录")
        orca.wait_said(mark, MSG_CONFIRM_DELETE)
        orca.wait_said(mark, "“新增的测试记录二”")
        mark = orca.mark()
        SESSION.key("Return")
        program.wait_caption(caption(4, 4))
        orca.wait_said(mark, "春晓")

        # Undo: the record is back and said.
        mark = orca.mark()
        self.keys(window, "ctrl+z")
        program.wait_caption(caption(5, 5))
        orca.wait_said(mark, "新增的测试记录二")

        # Find: the record found and the caption, from the find window; a
        # wrap round the end is said; F3 and Shift+F3 work there.
        mark = orca.mark()
        self.keys(window, "ctrl+k")
        find_window, _ = self.find_window(program)
        orca.wait_said(mark, "查找内容")
        SESSION.paste_text("明月")
        mark = orca.mark()
        self.keys(find_window, "Return")
        orca.wait_said(mark, "已从第一条记录开始查找。静夜思，" + caption(5, 3))
        mark = orca.mark()
        self.keys(find_window, "F3")
        orca.wait_said(mark, "春晓，" + caption(5, 4))
        mark = orca.mark()
        self.keys(find_window, "shift+F3")
        orca.wait_said(mark, "静夜思，" + caption(5, 3))
        self.assertNotIn("Ambiguous shortcut", program.output())
        self.keys(find_window, "Escape")
        wait_until(lambda: program.window_named(lambda n: n == FIND_CAPTION) is None,
                   STEP_TIMEOUT, f"{FIND_CAPTION} to close")
        wait_until(lambda: self.panes(program)["list"].focused(), STEP_TIMEOUT,
                   "the focus back in the main window")

        # The menus tell their shortcuts. (Keys pass through the screen
        # reader's bus first; an Alt+F slowed down there may open nothing, and
        # is pressed again.)
        for attempt in range(3):
            mark = orca.mark()
            self.keys(window, "alt+f")
            try:
                orca.wait_said(mark, "上一条记录 Ctrl+U", timeout=STEP_TIMEOUT / 3)
                break
            except HarnessError:
                if attempt == 2:
                    raise
                SESSION.key("Escape")
        SESSION.key("Escape", "Escape")

        # Help: a list of topics; Return has the topic read; Tab reaches the
        # text at once.
        mark = orca.mark()
        self.keys(window, "ctrl+h")
        orca.wait_said(mark, "帮助主题")
        orca.wait_said(mark, "1.软件用途")
        mark = orca.mark()
        SESSION.key("Down")
        orca.wait_said(mark, "2.软件用法")
        mark = orca.mark()
        SESSION.key("Return")
        orca.wait_said(mark, "Zembrel 1.0的用法如下：")
        mark = orca.mark()
        SESSION.key("Tab")
        orca.wait_said(mark, "帮助内容")
        SESSION.key("Escape")
        wait_until(lambda: program.window_named(lambda n: n == "“Zembrel”帮助") is None,
                   STEP_TIMEOUT, "Help to close")
        wait_until(lambda: self.panes(program)["list"].focused(), STEP_TIMEOUT,
                   "the focus back in the main window")

        # The backups list: named by its label, each backup with its time and
        # record count.
        mark = orca.mark()
        self.choose_menu_item(program, window, "从备份恢复…")
        orca.wait_said(mark, "请选择要恢复的备份")
        orca.wait_said(mark, "条记录")
        mark = orca.mark()
        SESSION.key("Down")
        orca.wait_said(mark, "2026-12-30 10:15:00")
        orca.wait_said(mark, "1 条记录")
        SESSION.key("Escape")
        self.assertTrue(program.running())

    def test_13_find_window_place(self):
        """The find window belongs to the main window: above it whatever is
        clicked, placed clear of the title list and of the start of the text,
        back where the user moved it when it opens again, and the found title
        in view."""
        records = [(SEED_TITLE, "种子记录\r\n")]
        records += [(f"标题{n:03d}", f"内容{n:03d}\r\n第二行") for n in range(1, 121)]
        self.file.create(records)
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(121, 1))

        self.keys(window, "ctrl+k")
        find_window, find = self.find_window(program)
        self.assertEqual(SESSION.transient_for(find_window), window,
                         "the find window belongs to the main window")
        self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY", SESSION.window_type(find_window))

        def frame_of(x_window):
            x, y, width, height = SESSION.window_geometry(x_window)
            left, right, top, bottom = SESSION.frame_extents(x_window)
            return (x - left, y - top, width + left + right, height + top + bottom)

        def overlap(a, b):
            return (a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and
                    a[1] < b[1] + b[3] and b[1] < a[1] + a[3])

        panes = self.panes(program)
        listing, text = panes["list"].extents(), panes["text"].extents()
        frame = frame_of(find_window)
        print(f"\nlist {listing}, text pane {text}, find window {frame}", file=sys.stderr)
        self.assertFalse(overlap(frame, listing), "the find window leaves the list free")
        start = (text[0], text[1], 120, 40)
        self.assertFalse(overlap(frame, start), "the find window leaves the start of the text free")
        self.assertTrue(text[0] <= frame[0] and frame[0] + frame[2] <= text[0] + text[2] and
                        text[1] <= frame[1] < text[1] + 40,
                        "at the top right of the text pane")
        self.screenshot_root("find-window.png")

        # A click on the (maximised) main window leaves it below the find window.
        SESSION.click(text[0] + 60, text[1] + text[3] - 40)
        wait_until(lambda: SESSION.active_window() == window, STEP_TIMEOUT,
                   "the main window to take the focus")
        time.sleep(0.5)
        stack = SESSION.stacking()
        self.assertGreater(stack.index(find_window), stack.index(window),
                           "the find window stays above the main window")

        # The title found far down the list is in view.
        self.search_for(program, find_window, find, "内容117")
        program.wait_caption(caption(121, 118))
        chosen = [item for item in self.panes(program)["list"].children()
                  if item.role == "list item" and item.selected()]
        self.assertEqual([item.name for item in chosen], ["标题117"])
        self.assertTrue(chosen[0].showing(), "the found title is in view")
        x, y, width, height = chosen[0].extents()
        self.assertTrue(listing[1] <= y and y + height <= listing[1] + listing[3],
                        "the found title lies inside the list")

        # Moved, closed with Esc, opened again: where the user put it.
        SESSION.x("xdotool", "windowmove", str(find_window), str(frame[0] - 200), str(frame[1] + 150))
        wait_until(lambda: abs(frame_of(find_window)[0] - (frame[0] - 200)) <= 4,
                   STEP_TIMEOUT, "the find window to move")
        moved = frame_of(find_window)
        SESSION.key("Escape", window=find_window)
        wait_until(lambda: program.window_named(lambda n: n == FIND_CAPTION) is None,
                   STEP_TIMEOUT, f"{FIND_CAPTION} to close on Esc")
        self.keys(window, "ctrl+k")
        find_window, _ = self.find_window(program)
        again = frame_of(find_window)
        self.assertLessEqual(abs(again[0] - moved[0]) + abs(again[1] - moved[1]), 8,
                             f"opens where it was moved: {again} after {moved}")

        # It goes with the main window.
        self.keys(window, "ctrl+e")
        self.assertEqual(program.wait_exit(), 0)

    def screenshot_root(self, name):
        os.makedirs(os.path.join(ARTIFACTS, "screenshots"), exist_ok=True)
        path = os.path.join(ARTIFACTS, "screenshots", name)
        SESSION.x("import", "-window", "root", path, check=False, timeout=30)

    # ---- a library that fails, stalls or is locked

    def browse_state(self, program):
        """What the main window shows in browse mode: caption, titles, the
        selected ones and the text pane."""
        panes = self.wait_browse_mode(program)
        return {"caption": program.caption(), "titles": self.titles(program),
                "selected": self.selected_titles(program), "text": panes["text"].text()}

    def edit_state(self, program):
        panes = self.wait_edit_mode(program)
        return {"caption": program.caption(), "title": panes["title"].text(),
                "text": panes["text"].text()}

    def probe(self, window):
        """Pings `window` every 50 ms from outside while the block runs; see
        ping_probe.py."""
        return ping_probe.Probe(SESSION, window)

    def assert_answering(self, figures, what):
        """The window answered the probe throughout `what`."""
        print(f"\nnote: {what}: {figures['answered']} of {figures['sent']} pings answered, "
              f"the longest after {figures['worst'] * 1000:.0f} ms (target 100 ms); "
              f"the probe's longest gap between pings {figures['longest_send_gap'] * 1000:.0f} ms",
              file=sys.stderr)
        self.assertGreater(figures["answered"], 0, "the window answers pings")
        self.assertLess(figures["worst"], FROZEN,
                        f"the window answers within {FROZEN} s throughout {what}")

    def assert_library_failure(self, program, names, hidden=(), timeout=STEP_TIMEOUT):
        """Waits for the message that a command could not reach the library:
        it names the library (every text of `names`), gives a cause and never
        shows any of `hidden`; answers it with OK and returns its text."""
        box, box_title, texts = self.message_box(program, timeout)
        self.assertEqual(box_title, "Zembrel", "message box caption")
        self.assertIsNotNone(texts, "the message's text (accessibility bus)")
        said = "\n".join(texts)
        print(f"\nnote: the message read {said!r}", file=sys.stderr)
        lines = said.split("\n")
        self.assertTrue(lines[0].startswith("未能访问“"), "the library it could not reach")
        for name in names:
            self.assertIn(name, lines[0], "the message names the library")
        for secret in hidden:
            self.assertNotIn(secret, said, "the message keeps the secret")
        self.assertRegex(lines[1] if len(lines) > 2 else "", r"\S", "the cause")
        self.assertEqual(lines[-1], "这个命令没有完成，下一个命令会再试一次。")
        self.answer(program, box, OK)
        return said

    def test_19_server_goes_away_and_comes_back(self):
        """The server killed before a browse step, a find, a delete's Yes and
        a restore in the trash window: each time the program goes on, a
        message names the server and the cause, and the windows stay as they
        were; with the server back the same command goes through, and others'
        changes show again."""
        server, arguments = self.server_library()
        program, window = self.start_and_settle(arguments, server.env())
        self.app(program)
        program.wait_caption(caption(1, 1))
        others = [("甲 first", "第一条"), ("乙 second", "第二条 打开门的钥匙"), ("丙 third", "第三条")]
        self.add_on_server(server, others)
        titles = [SEED_TITLE] + [title for title, _ in others]
        wait_until(lambda: self.titles(program) == titles, STEP_TIMEOUT,
                   "the records added on the server to show")
        program.wait_caption(caption(4, 1))

        def gone(command):
            """Kills the server, runs `command` and takes the message; the
            main window is then as before and the server is started again."""
            before = self.browse_state(program)
            server.kill()
            command()
            self.assert_library_failure(program, (f"127.0.0.1:{server.port}",),
                                        hidden=(pg_server.Server.PASSWORD,))
            self.assertTrue(program.running())
            self.assertEqual(self.browse_state(program), before, "the window as before")
            server.start()

        # A browse step.
        gone(lambda: self.keys(window, "ctrl+n"))
        self.keys(window, "ctrl+n")
        program.wait_caption(caption(4, 2))
        wait_until(lambda: self.panes(program)["text"].text() == "第一条", STEP_TIMEOUT,
                   "the next record's text")

        # A find: the find window keeps the query.
        self.keys(window, "ctrl+k")
        find_window, find = self.find_window(program)
        gone(lambda: self.search_for(program, find_window, find, "钥"))
        self.assertEqual(self.find_box(find).text(), "钥", "the query stays")
        SESSION.key("Return", window=find_window)
        program.wait_caption(caption(4, 3))
        self.assertEqual(self.selected_titles(program), ["乙 second"])
        SESSION.key("Escape", window=find_window)
        wait_until(lambda: program.window_named(lambda n: n == FIND_CAPTION) is None,
                   STEP_TIMEOUT, f"{FIND_CAPTION} to close")

        # A delete, the server gone while the question is open.
        self.keys(window, "ctrl+n")
        program.wait_caption(caption(4, 4))
        records = server.records("library")

        def confirmed_delete():
            self.keys(window, "ctrl+d")
            return self.assert_message(program, MSG_CONFIRM_DELETE, title="删除记录")

        box = confirmed_delete()
        gone(lambda: SESSION.click(*box.button(*YES).centre()))
        self.assertEqual(server.records("library"), records, "nothing is deleted")
        self.answer(program, confirmed_delete(), YES)
        program.wait_caption(caption(3, 3))
        self.assertEqual(server.records("library"), records[:3])
        self.assertEqual(self.server_trash(server), ["丙 third"])

        # A restore in the trash window, which keeps its entries.
        self.choose_menu_item(program, window, "回收站…")
        trash = wait_until(lambda: SESSION.a11y.window(
            program.pid, lambda n: n.name == "回收站" and n.showing()), STEP_TIMEOUT,
            "the trash window")

        def trash_cells():
            return [n.name for n in trash.find_all(role="table cell")]

        entries = wait_until(trash_cells, STEP_TIMEOUT, "the trash window's entries")
        self.assertEqual(entries[0], "丙 third")
        gone(lambda: SESSION.click(*trash.button("恢复").centre()))
        self.assertEqual(trash_cells(), entries, "the trash window as before")
        SESSION.click(*trash.button("恢复").centre())
        program.wait_caption(caption(4, 4))
        self.assertEqual([r[1:] for r in server.records("library")], [r[1:] for r in records],
                         "the record is back")
        self.assertEqual(self.server_trash(server), [])
        wait_until(lambda: trash_cells() == [], STEP_TIMEOUT, "the trash window to be empty")

        # Others' changes show again.
        self.add_on_server(server, [("丁 fourth", "第四条")])
        wait_until(lambda: self.titles(program) == titles + ["丁 fourth"], STEP_TIMEOUT,
                   "a record added on the server after its return to show")
        self.assertTrue(program.running())

    def test_20_server_stops_answering(self):
        """The server's processes stopped for 15 s under a browse step: the
        window answers throughout; the step is told as a failure once its
        time is up or shows the text once the server goes on, and then the
        next step works."""
        server, arguments = self.server_library()
        program, window = self.start_and_settle(arguments, server.env())
        self.app(program)
        program.wait_caption(caption(1, 1))
        self.add_on_server(server, [("甲 first", "第一条")])
        wait_until(lambda: self.titles(program) == [SEED_TITLE, "甲 first"], STEP_TIMEOUT,
                   "the record added on the server to show")
        program.wait_caption(caption(2, 1))
        before = self.browse_state(program)

        told = None
        with self.probe(window) as probe:
            server.pause()
            stopped = time.monotonic()
            try:
                self.keys(window, "ctrl+n")
                # A time limit on the request tells it while the server is stopped.
                while time.monotonic() - stopped < 15 and told is None:
                    if self._box_open(program):
                        told = time.monotonic() - stopped
                    time.sleep(0.2)
                time.sleep(max(0.0, stopped + 15 - time.monotonic()))
            finally:
                server.resume()
            if told is None:
                wait_until(lambda: self._box_open(program) or
                           self.panes(program)["text"].text() == "第一条",
                           STEP_TIMEOUT, "the late answer or a message")
                told = time.monotonic() - stopped if self._box_open(program) else None
            if told is not None:
                print(f"\nnote: the stopped server was told after {told:.1f} s", file=sys.stderr)
                self.assert_library_failure(program, (f"127.0.0.1:{server.port}",),
                                            hidden=(pg_server.Server.PASSWORD,))
            figures = probe.stop()
        self.assert_answering(figures, "a browse step on a server stopped for 15 s")
        self.assertTrue(program.running())
        if told is not None:
            self.assertEqual(self.browse_state(program), before, "the window as before the step")
            self.keys(window, "ctrl+n")
            program.wait_caption(caption(2, 2))
            wait_until(lambda: self.panes(program)["text"].text() == "第一条", STEP_TIMEOUT,
                       "the next record's text")
        else:
            print("\nnote: the step's text came once the server went on", file=sys.stderr)
            program.wait_caption(caption(2, 2))
            self.keys(window, "ctrl+u")
            program.wait_caption(caption(2, 1))
            wait_until(lambda: self.panes(program)["text"].text() == before["text"], STEP_TIMEOUT,
                       "the previous record's text")

    def test_21_record_file_locked(self):
        """Another process holds the record file locked for 10 s, each time
        under a browse step, a save and a delete: the window answers
        throughout, the command that waited past the busy time is told as a
        locked file with nothing lost, and once the lock is gone the same
        command goes through."""
        self.file.create([(SEED_TITLE, "种子记录\r\n"), ("甲 first", "第一条"),
                          ("乙 second", "第二条")])
        program, window = self.start_and_settle()
        self.app(program)
        program.wait_caption(caption(3, 1))
        # The day's first backup reads the file once; not under the lock.
        backups = self.file.path + ".backups"
        wait_until(lambda: os.path.isdir(backups) and any(
            not name.startswith(".") for name in os.listdir(backups)), STEP_TIMEOUT,
            "the day's first backup")
        records = self.file.records()

        def library_failure():
            return self.assert_library_failure(program, (self.file.path,))

        def locked(command, what, state, told_as=library_failure):
            """Runs `command` with the file locked for 10 s and takes the
            message with `told_as`; the window answers meanwhile and `state()`
            reads as before. Returns when the lock is gone."""
            before = state()
            lock = harness.FileLock(SESSION.processes, self.file.path)
            with self.probe(window) as probe:
                lock.take()
                try:
                    command()
                    wait_until(lambda: self._box_open(program), STEP_TIMEOUT, "a message")
                    told = time.monotonic() - lock.taken
                    said = told_as()
                finally:
                    held = lock.release(after=10)
                figures = probe.stop()
            print(f"\nnote: {what}: the locked file was told {told:.1f} s after the lock was "
                  f"taken; the lock was held {held:.1f} s", file=sys.stderr)
            self.assertIn("数据库错误 5：database is locked", said, "the cause")
            # One wait of the engine's busy time (5 s) and no second one.
            self.assertLess(told, 10, f"{what} is told while the file is still locked")
            self.assert_answering(figures, f"{what} on a locked file")
            self.assertTrue(program.running())
            self.assertEqual(state(), before, f"the window as before {what}")

        # A browse step.
        locked(lambda: self.keys(window, "ctrl+n"), "a browse step",
               lambda: self.browse_state(program))
        self.keys(window, "ctrl+n")
        program.wait_caption(caption(3, 2))
        wait_until(lambda: self.panes(program)["text"].text() == "第一条", STEP_TIMEOUT,
                   "the next record's text")

        # A save: the boxes keep what was typed.
        self.keys(window, "ctrl+a")
        self.wait_edit_mode(program)
        title, text = "锁 locked", "锁住时写的\nsecond line"
        self.enter(program, "title", title)
        self.enter(program, "text", text)
        def nothing_saved():
            said = "\n".join(self.message_box(program)[2])
            self.assertIn(MSG_NOTHING_SAVED, said)
            self.answer(program, self.message_box(program)[0], OK)
            return said

        locked(lambda: self.keys(window, "ctrl+s"), "a save", lambda: self.edit_state(program),
               nothing_saved)
        self.assertEqual(self.file.records(), records, "nothing is stored")
        self.keys(window, "ctrl+s")
        self.wait_browse_mode(program)
        program.wait_caption(caption(4, 1))
        saved = self.file.records()
        self.assertEqual(saved[:3], records)
        self.assertEqual(saved[3][1:], (title, text.replace("\n", "\r\n")))

        # A delete, confirmed while the file is locked.
        self.keys(window, "ctrl+n")
        program.wait_caption(caption(4, 2))

        def confirmed_delete():
            self.keys(window, "ctrl+d")
            self.answer(program, self.assert_message(program, MSG_CONFIRM_DELETE_FINAL,
                                                     title="删除记录"), YES)

        locked(confirmed_delete, "a delete", lambda: self.browse_state(program))
        self.assertEqual(self.file.records(), saved, "nothing is deleted")
        confirmed_delete()
        program.wait_caption(caption(3, 2))
        self.assertEqual(self.file.records(), [saved[0]] + saved[2:])
        self.assertEqual(self.selected_titles(program), ["乙 second"])

    @staticmethod
    def add_on_server(server, records):
        """Adds `records` [(title, text)] as another program would."""
        server.sql("library", 'INSERT INTO "Zembrel" ("程序名称", "附注") VALUES ' + ", ".join(
            "(convert_from(decode('{}', 'hex'), 'UTF8'), convert_from(decode('{}', 'hex'), "
            "'UTF8'))".format(title.encode().hex(), text.encode().hex())
            for title, text in records))

    @staticmethod
    def server_trash(server):
        out = server.sql("library", "SELECT encode(convert_to(\"程序名称\", 'UTF8'), 'hex') "
                                    "FROM zembrel_trash ORDER BY id")
        return [bytes.fromhex(line).decode() for line in out.splitlines() if line]


def main():
    global ZEMBREL, ARTIFACTS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zembrel", required=True, help="the built program")
    parser.add_argument("--artifacts", default=os.getcwd(),
                        help="folder for screenshots and failure evidence")
    parser.add_argument("tests", nargs="*", help="Flows.test_... to run (default: all)")
    args = parser.parse_args()
    ZEMBREL = os.path.abspath(args.zembrel)
    ARTIFACTS = os.path.abspath(args.artifacts)
    if not os.access(ZEMBREL, os.X_OK):
        print(f"not an executable: {ZEMBREL}", file=sys.stderr)
        return 2

    # A stop from outside (CTest's timeout, Ctrl+C) still ends every process.
    def stop(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)

    module = sys.modules[__name__]
    loader = unittest.TestLoader()
    suite = (loader.loadTestsFromNames(args.tests, module) if args.tests
             else loader.loadTestsFromModule(module))
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun and len(result.skipped) == result.testsRun:
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
