#!/usr/bin/env python3
"""The real talven-unit window on its own Xvfb display, against talven-sim.

Input goes in as X events (xdotool), as a user's would; what the window and its
dialogs show is read back through the accessibility bus (AT-SPI), so the tool needs
no test hooks. Runs under tests/support/a11y-session, which gives the accessibility bus
a session of its own.

usage: window_test.py --unit PATH --sim PATH [CASE...]
"""
import argparse
import csv
import ctypes
import datetime
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import openpyxl
import pyatspi

TIMEOUT = 20  # seconds for anything to appear or end; the asan build is slow


def wait_for(what, probe, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:  # the accessible tree changes under our feet
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def descendants(acc):
    for child in acc:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def table_of(dialog, limit=None):
    """The table in a dialog: its column headings, its lines (lists of cell texts; the
    first `limit` only, when given) and the table itself; ([], [], None) when there is
    none."""
    tables = [a for a in descendants(dialog)
              if a.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE) and showing(a)]
    if not tables:
        return [], [], None
    t = tables[0].queryTable()
    headings = [t.getColumnDescription(c) or t.getColumnHeader(c).name
                for c in range(t.nColumns)]
    rows = t.nRows if limit is None else min(limit, t.nRows)
    lines = [[t.getAccessibleAt(r, c).name for c in range(t.nColumns)] for r in range(rows)]
    return headings, lines, tables[0]


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def screenshot(display, name, acc):
    """The part of the screen that acc covers as $TU_SCREENSHOTS/NAME.png, when that
    folder is given."""
    shots = os.environ.get("TU_SCREENSHOTS")
    if not shots:
        return
    time.sleep(0.5)  # let it finish drawing
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    code = ("import sys, gi\n"
            "gi.require_version('Gdk', '3.0')\n"
            "from gi.repository import Gdk\n"
            "x, y, w, h = (int(v) for v in sys.argv[2:6])\n"
            "Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)"
            ".savev(sys.argv[1], 'png', [], [])\n")
    subprocess.run(["/usr/bin/python3", "-c", code, os.path.join(shots, name + ".png"),
                    str(e.x), str(e.y), str(e.width), str(e.height)], env=display.env,
                   check=False)


def device_sentence(name, port):
    """The line of a transfer's box that names its device."""
    return "Device %s on %s." % (name, port)


# The window's device line before a transfer has chosen the port.
NO_DEVICE = "No device chosen yet"

def is_device_line(text):
    return text == NO_DEVICE or text.startswith("Device ")


# The name of the upload question's one-line field.
REASON = "Reason (optional)"


def reason_field(dialog):
    """The upload question's one-line field, found by its name as a screen reader finds
    it, or None."""
    return next((a for a in descendants(dialog)
                 if a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and a.name == REASON
                 and showing(a)), None)


def field_text(field):
    t = field.queryText()
    return t.getText(0, t.characterCount)


def center(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


class Display:
    """An Xvfb server of our own."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
            pass_fds=[w], stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.name = ":" + f.readline().strip()

    @property
    def env(self):
        """The environment with this display for a program to run on."""
        return dict(os.environ, DISPLAY=self.name)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, env=self.env)

    def x_window(self, title):
        """The X window id of the visible top-level window with this title, or None."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                             capture_output=True, text=True, env=self.env).stdout.split()
        return int(out[0]) if out else None

    def transient_for(self, wid):
        """The X window that window wid is transient for (WM_TRANSIENT_FOR), or None."""
        out = subprocess.run(["xprop", "-id", str(wid), "WM_TRANSIENT_FOR"],
                             capture_output=True, text=True, env=self.env).stdout
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
        return int(m.group(1), 16) if m else None

    def transients(self, pid):
        """The X windows of process pid that are transient for another window, each with
        the window it is transient for."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             capture_output=True, text=True, env=self.env).stdout.split()
        pairs = ((int(w), self.transient_for(int(w))) for w in out)
        return {w: owner for w, owner in pairs if owner is not None}

    def click(self, acc):
        x, y = center(acc)
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def type_into(self, window_title, keys_before, text):
        """Focuses the top-level window with this title and types text, then Return."""
        wid = wait_for(window_title + " as an X window", lambda: self.x_window(window_title))
        self.xdotool("windowfocus", "--sync", str(wid))
        time.sleep(0.3)  # let the dialog settle its focus
        for k in keys_before:
            self.xdotool("key", "--clearmodifiers", k)
        self.xdotool("type", "--delay", "15", text)
        time.sleep(0.3)
        self.xdotool("key", "Return")

    def close_window(self, wid):
        """Asks the window to close, as a window manager's close box does."""
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        dpy = x.XOpenDisplay(self.name.encode())
        ev = Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = wid
        ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        x.XSendEvent(dpy, wid, 0, 0, ctypes.byref(ev))
        x.XFlush(dpy)
        x.XCloseDisplay(dpy)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Unit:
    """One run of talven-unit."""

    def __init__(self, exe, display, cwd, *args):
        self.display = display
        self.cwd = cwd
        # The device a run with -p names in its boxes: the port's last element, as the
        # port is in no listing.
        port = args[list(args).index("-p") + 1] if "-p" in args else None
        self.device = (device_sentence(os.path.basename(port), port)
                       if port is not None else None)
        # GTK's own allocations outlive the run on purpose: no leak check.
        env = dict(display.env, HOME=cwd, XDG_STATE_HOME=os.path.join(cwd, "state"),
                   ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
        # The dialogs start in the folder last used, which the run starts with as its
        # own (else they would start in the Documents folder the system names).
        state = os.path.join(cwd, "state", "talven-unit")
        last = os.path.join(state, "last-folder.txt")
        if not os.path.exists(last):
            os.makedirs(state, exist_ok=True)
            with open(last, "w", encoding="utf-8") as f:
                f.write(cwd + "\n")
        self.proc = subprocess.Popen([exe, *args], cwd=cwd, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        # A loaded machine (the tests run two at a time) may take a while to register a
        # new program on the bus.
        self.app = wait_for("the program on the accessibility bus", self._find_app, 3 * TIMEOUT)

    def _find_app(self):
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == self.proc.pid:
                    return app
            except Exception:  # a program that has just ended, still listed a moment
                continue
        return None

    def top(self, role, name=None, timeout=TIMEOUT):
        """The showing top-level window of this role (and name)."""
        def probe():
            for w in self.app:
                if (w is not None and w.getRole() == role and
                        (name is None or w.name == name) and showing(w)):
                    return w
            return None
        return wait_for("a %s %r" % (str(role), name), probe, timeout)

    def window(self):
        return self.top(pyatspi.ROLE_FRAME, "Talven Unit")

    def button(self, within, name):
        return wait_for("button " + name, lambda: next(
            (a for a in descendants(within)
             if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name and showing(a)),
            None))

    def click(self, name):
        self.display.click(self.button(self.window(), name))

    def box(self, timeout=TIMEOUT):
        """The message box that shows: its texts, whether it has an icon, and the box."""
        alert = self.top(pyatspi.ROLE_ALERT, timeout=timeout)
        texts = [a.name for a in descendants(alert)
                 if a.getRole() == pyatspi.ROLE_LABEL and showing(a) and a.name]
        icon = any(a.getRole() in (pyatspi.ROLE_ICON, pyatspi.ROLE_IMAGE) and showing(a)
                   for a in descendants(alert))
        return texts, icon, alert

    def outcome(self, timeout=TIMEOUT):
        """The box at the end of a transfer, as box(), with the line that names the
        device checked and taken off its last text."""
        texts, icon, alert = self.box(timeout)
        line = "\n" + self.device
        check(texts and texts[-1].endswith(line),
              "the box names the device (%r): %r" % (self.device, texts))
        return texts[:-1] + [texts[-1][:-len(line)]], icon, alert

    def device_line(self):
        """The text of the window's line under its buttons."""
        return wait_for("the device line", lambda: next(
            (a.name for a in descendants(self.window())
             if a.getRole() == pyatspi.ROLE_LABEL and showing(a) and is_device_line(a.name)),
            None))

    def confirmation(self):
        """The upload's question: its summary, the lines of its table, and the dialog."""
        dialog = self.top(pyatspi.ROLE_ALERT, "Upload programs")
        labels = [a.name for a in descendants(dialog)
                  if a.getRole() == pyatspi.ROLE_LABEL and showing(a) and a.name]
        headings, lines, table = table_of(dialog)
        return labels, lines, dialog

    def answer(self, dialog, button):
        self.display.click(self.button(dialog, button))
        wait_for("the question to close", lambda: not showing(dialog) or None)

    def close_box(self, alert):
        self.display.click(self.button(alert, "OK"))
        wait_for("the box to close", lambda: not showing(alert) or None)

    def no_top_but_window(self):
        tops = [w for w in self.app if w is not None and showing(w)]
        return [w.name for w in tops] == ["Talven Unit"]

    def wait(self, timeout=TIMEOUT):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("talven-unit did not end")
        self.out, self.err = self.proc.communicate()
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def check(cond, msg):
    if not cond:
        raise AssertionError(msg)


def stopped_box(texts, stored, total):
    """Whether `texts` are the box of an upload stopped after `stored` of `total` stores,
    with its safety copy kept: what the device holds now and how to take it back."""
    if len(texts) != 1:
        return False
    lines = texts[0].split("\n")
    if stored == 0:
        return lines == ["Upload stopped after 0 of %d programs." % total, "Nothing was stored."]
    left = total - stored
    other = ("The other program is as it was." if left == 1 else
             "The other %d programs are as they were." % left)
    return (len(lines) == 4 and lines[:2] == ["Upload stopped after %d of %d programs." %
                                              (stored, total), other]
            and lines[2].startswith("The device's programs before the upload are kept in ")
            and lines[3] == "History\u2026 \u2192 Restore\u2026 takes it back.")


# ---- the cases ----

def journal_lines(history):
    """The journal's lines as dictionaries by the header's names."""
    with open(os.path.join(history, "journal.csv"), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def suggested_name(dlg):
    """The name in the save dialog's name field, once it shows one."""
    def probe():
        for a in descendants(dlg):
            if a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and showing(a):
                t = a.queryText()
                text = t.getText(0, t.characterCount)
                if text.endswith(".xlsx"):
                    return text
        return None
    return wait_for("a name in the save dialog", probe)


# The save dialog suggests a name (the device and the day): the keys that select it, so
# that the name typed replaces it.
SUGGESTED_NAME_OFF = ["End", "shift+Home"]


def backup_to(u, t, name):
    """Backup programs into NAME.xlsx through the save dialog; its box must say where.
    The workbook's rows, the box's icon and the box, still open."""
    u.click("Backup programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    u.display.type_into("Save As", SUGGESTED_NAME_OFF, name)
    texts, icon, alert = u.outcome()
    workbook = os.path.join(t.dir, name + ".xlsx")
    check(texts == ["Programs seved to " + workbook], "backup box: %r" % texts)
    return list(openpyxl.load_workbook(workbook).worksheets[0].values), icon, alert


def test_access_keys_and_box_titles(t):
    """Alt and a letter press each of the window's buttons; a box is titled as the
    window is."""
    u = t.unit("-p", t.link)
    wid = wait_for("the window as an X window", lambda: u.display.x_window("Talven Unit"))
    u.display.xdotool("windowfocus", "--sync", str(wid))
    time.sleep(0.3)
    u.display.xdotool("key", "alt+b")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    u.display.type_into("Save As", SUGGESTED_NAME_OFF, "keyed")
    texts, icon, alert = u.outcome()
    check(alert.name == "Talven Unit", "the box's title: %r" % alert.name)
    u.close_box(alert)
    check_at_rest(u, "after the backup")
    u.display.xdotool("windowfocus", "--sync", str(wid))
    time.sleep(0.3)
    u.display.xdotool("key", "alt+u")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
    u.display.xdotool("key", "Escape")
    wait_for("the dialog to go", u.no_top_but_window)
    u.display.xdotool("windowfocus", "--sync", str(wid))
    time.sleep(0.3)
    u.display.xdotool("key", "alt+x")
    check(u.wait() == 0, "Alt+X is Exit")


def test_the_folder_last_used(t):
    """A backup saved in another folder: the next dialogs start there, in this run and
    in the next, where a name without a folder lands."""
    other = os.path.join(t.dir, "other")
    os.makedirs(other)
    u = t.unit("-p", t.link)
    u.click("Backup programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    u.display.type_into("Save As", SUGGESTED_NAME_OFF, os.path.join(other, "first"))
    texts, icon, alert = u.outcome()
    check(texts == ["Programs seved to " + os.path.join(other, "first.xlsx")], "%r" % texts)
    u.close_box(alert)
    with open(os.path.join(t.dir, "state", "talven-unit", "last-folder.txt"),
              encoding="utf-8") as f:
        check(f.read() == other + "\n", "the folder kept")
    u.click("Backup programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    u.display.type_into("Save As", SUGGESTED_NAME_OFF, "second")
    texts, icon, alert = u.outcome()
    check(texts == ["Programs seved to " + os.path.join(other, "second.xlsx")],
          "the next dialog starts there: %r" % texts)
    u.close_box(alert)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")
    u = t.unit("-p", t.link)
    u.click("Backup programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    u.display.type_into("Save As", SUGGESTED_NAME_OFF, "third")
    texts, icon, alert = u.outcome()
    check(texts == ["Programs seved to " + os.path.join(other, "third.xlsx")],
          "the next run starts there: %r" % texts)
    u.close_box(alert)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def test_window_and_transfers(t):
    """Layout; a cancelled backup; a backup to a name without extension; an upload; Exit."""
    u = t.unit("-p", t.link)
    win = u.window()
    bar = [a for a in descendants(win) if a.getRole() == pyatspi.ROLE_MENU_BAR]
    check(len(bar) == 1 and bar[0].childCount == 0, "one menu bar without items")
    buttons = [a for a in descendants(win) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    check([b.name for b in buttons] == ["Upload programs", "Backup programs", "History\u2026",
                                        "Exit"], "buttons: %r" % [b.name for b in buttons])
    screenshot(u.display, "window-linux", win)
    ext = [b.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for b in buttons]
    w = win.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    bar_h = bar[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height
    # The content area is 320x160 below the bar, or as high as the four buttons and the
    # device line under them need where the theme's buttons take more; an empty bar may
    # take no height at all, and its accessible extents round a 0-pixel bar up to one.
    line = [a for a in descendants(win) if a.getRole() == pyatspi.ROLE_LABEL and
            a.name == "No device chosen yet"]
    check(len(line) == 1, "the device line: %r" % line)
    line_h = line[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height
    need = sum(e.height for e in ext) + line_h + 4 * 6 + 2 * 12
    check(w.width == 320 and 160 <= w.height <= max(160, need) + bar_h,
          "window %dx%d with a bar of %d" % (w.width, w.height, bar_h))
    heights = [e.height for e in ext]  # a pixel left over goes to one of them
    check(max(heights) - min(heights) <= 1 and min(heights) > 30, "equal heights: %r" % heights)
    check(all(e.width == ext[0].width > 320 - 2 * 16 for e in ext), "buttons fill the width")
    check(ext[0].y < ext[1].y < ext[2].y < ext[3].y, "top to bottom")

    # A cancelled dialog does nothing at all. Before the first transfer it suggests the
    # day alone as the name.
    u.click("Backup programs")
    dlg = u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    today = datetime.date.today().isoformat()
    check(suggested_name(dlg) == today + ".xlsx", "suggested: %r" % suggested_name(dlg))
    u.display.click(u.button(dlg, "Cancel"))
    wait_for("the dialog to go", u.no_top_but_window)
    check(os.path.getsize(t.sim_log) == 0, "the port was not touched")

    rows, icon, alert = backup_to(u, t, "progs")
    workbook = os.path.join(t.dir, "progs.xlsx")
    check(not icon, "an information box has no icon")
    check(len(rows) > 1 and rows[0][0] == "PRG No", "the device's programs: %r" % rows[:2])
    u.close_box(alert)

    # The same programs back; every one is stored (the device saw "P,<number>,...").
    with open(t.sim_log, "rb") as f:
        before = f.read()
    u.click("Upload programs")
    dlg = u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
    # The safety copies are a place of the dialog, under their folder's name.
    history = os.path.join(t.dir, "state", "talven-unit", "history")
    check(os.path.isdir(history), "the folder of the safety copies is made")
    wait_for("the safety copies among the places", lambda: next(
        (a for a in descendants(dlg) if a.name == "history" and showing(a)), None))
    u.display.type_into("Open", ["ctrl+l"], workbook)
    # The device holds them already; the operator may still upload.
    labels, details, dialog = u.confirmation()
    n = len(rows) - 1
    check(any(x.split("\n")[0] == "The device already holds exactly these %d programs." % n
              for x in labels), "the question: %r" % labels)
    u.answer(dialog, "Upload")
    texts, icon, alert = u.outcome()
    check(texts == ["Program uploading done\n0 programs stored, %d unchanged, 0 rows skipped." % n],
          "upload box: %r" % texts)
    check(not icon, "an information box has no icon")
    # In the device's folder the backup's version, which the safety copy equals and is;
    # beside it the journal, with a line for each transfer, written before its box showed.
    device = os.path.basename(t.link)
    kept = sorted(os.path.relpath(os.path.join(d, f), history)
                  for d, _, files in os.walk(history) for f in files)
    versions = [k for k in kept if k != "journal.csv"]
    check(len(kept) == 2 and len(versions) == 1 and
          all(k.startswith(device + os.sep) and k.endswith(".xlsx") for k in versions),
          "the backup's version, the safety copy too, and the journal: %r" % kept)
    journal = journal_lines(history)
    check([j["copy"] for j in journal] == [os.path.join(history, versions[0])] * 2,
          "both lines name the version: %r" % journal)
    check([(j["action"], j["device"], j["workbook"], j["outcome"], j["check"], j["unchanged"])
           for j in journal] == [("backup", device, workbook, "done", "", ""),
                                 ("upload", device, workbook, "done", "equal", str(n))],
          "the journal: %r" % journal)
    with open(t.sim_log, "rb") as f:
        stored = [ln for ln in f.read()[len(before):].split(b"\n") if ln.startswith(b"P,")]
    check(stored == [], "the device holds them all: nothing sent, %d stored" % len(stored))
    u.close_box(alert)

    # Once a transfer has chosen the port, the backup's dialog suggests the device and
    # the day.
    u.click("Backup programs")
    dlg = u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    check(suggested_name(dlg) == device + " " + today + ".xlsx",
          "suggested: %r" % suggested_name(dlg))
    u.display.click(u.button(dlg, "Cancel"))
    wait_for("the dialog to go", u.no_top_but_window)

    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def test_device_line_after_a_backup(t):
    """The line under the buttons says that no device is chosen yet; the first backup
    names the device there, in its box and in the boxes after it."""
    u = t.unit("-p", t.link)
    check(u.device_line() == NO_DEVICE, "before a transfer: %r" % u.device_line())
    buttons = [a.name for a in descendants(u.window())
               if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(a)]
    check(buttons[:2] == ["Upload programs", "Backup programs"] and buttons[-1] == "Exit",
          "the buttons keep their names: %r" % buttons)
    rows, icon, alert = backup_to(u, t, "named")
    u.close_box(alert)
    line = "Device device on " + t.link
    wait_for("the device line", lambda: u.device_line() == line or None)
    check(u.window().name == "Talven Unit", "the title stays")
    rows, icon, alert = backup_to(u, t, "again")
    u.close_box(alert)
    check(u.device_line() == line, "after the second backup: %r" % u.device_line())
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


class FakeSysfs:
    """A sysfs tree and a /dev beside it with USB adapters, as the kernel shows them,
    for the window's hidden --sysfs-root and --dev-root."""

    def __init__(self, base):
        self.sys = os.path.join(base, "sys")
        self.dev = os.path.join(base, "dev")
        os.makedirs(os.path.join(self.sys, "class", "tty"))
        os.makedirs(self.dev)
        self.bus = 0

    def add_usb(self, name, serial, node):
        """USB serial adapter `name` with this serial number; /dev/NAME points at node."""
        self.bus += 1
        usb = "devices/pci0000:00/0000:00:14.0/usb1/1-%d" % self.bus
        for attr, value in (("idVendor", "0403"), ("idProduct", "6001"), ("serial", serial)):
            self._write(usb + "/" + attr, value + "\n")
        device = "%s/1-%d:1.0/%s" % (usb, self.bus, name)
        tty = device + "/tty/" + name
        self._write(tty + "/dev", "188:0\n")
        os.symlink("../../../" + name, os.path.join(self.sys, tty, "device"))
        os.symlink("../../" + tty, os.path.join(self.sys, "class", "tty", name))
        os.symlink(node, os.path.join(self.dev, name))
        return os.path.join(self.dev, name)

    def _write(self, rel, text):
        path = os.path.join(self.sys, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def chooser(u):
    """The device chooser: its labels, its lines and the dialog."""
    dialog = u.top(pyatspi.ROLE_ALERT, "Choose the device")
    labels = [a.name for a in descendants(dialog)
              if a.getRole() == pyatspi.ROLE_LABEL and showing(a) and a.name]
    headings, lines, table = wait_for("the chooser's lines",
                                      lambda: table_of(dialog) if table_of(dialog)[1] else None)
    return labels, lines, table, dialog


def chosen_lines(table):
    """The indexes of the table's lines that are chosen."""
    t = table.queryTable()
    return [r for r in range(t.nRows)
            if t.getAccessibleAt(r, 0).getState().contains(pyatspi.STATE_SELECTED)]


def test_device_chooser_with_two_devices(t):
    """Two adapters with a device each: a backup asks which one, by name and port, the
    list with the focus and no line chosen; Enter then does nothing, Escape chooses none
    and ends the backup with a box that says so, and its journal line names what was
    asked; Down chooses the first line, Enter takes the one chosen; the device chosen is
    used, named in the box and under the buttons, and not asked for again."""
    fake = FakeSysfs(os.path.join(t.dir, "fake"))
    link1, log1 = t.slow_sim()
    first = fake.add_usb("ttyUSB0", "FT4XK2ZQ", t.link)
    second = fake.add_usb("ttyUSB1", "B7", link1)
    u = t.unit("--sysfs-root", fake.sys, "--dev-root", fake.dev)
    choices = ["Device FT4XK2ZQ on " + first, "Device B7 on " + second]

    u.click("Backup programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    u.display.type_into("Save As", SUGGESTED_NAME_OFF, "none")
    labels, lines, table, dialog = chooser(u)
    check(any(l.startswith("2 devices answered.") for l in labels), "the text: %r" % labels)
    screenshot(u.display, "chooser-linux", dialog)
    check(lines == [[c] for c in choices], "the chooser's lines: %r" % lines)
    ok = u.button(dialog, "OK")
    check(not ok.getState().contains(pyatspi.STATE_SENSITIVE), "OK waits for a choice")
    check(table.getState().contains(pyatspi.STATE_FOCUSED), "the list has the focus")
    check(chosen_lines(table) == [], "no line chosen: %r" % chosen_lines(table))
    wid = wait_for("the chooser as an X window", lambda: u.display.x_window("Choose the device"))
    u.display.xdotool("windowfocus", "--sync", str(wid))
    time.sleep(0.3)
    u.display.xdotool("key", "Return")  # with no line chosen: nothing
    time.sleep(0.5)
    check(showing(dialog) and not ok_sensitive(u, dialog), "Enter with none chosen does nothing")
    u.display.xdotool("key", "Escape")
    wait_for("the chooser to close", lambda: not showing(dialog) or None)
    texts, icon, alert = u.box()
    check(texts == ["No device was chosen: nothing was done."], "after Escape: %r" % texts)
    u.close_box(alert)
    check_at_rest(u, "after Escape in the chooser")
    check(u.device_line() == NO_DEVICE, "none chosen: %r" % u.device_line())
    check(not os.path.exists(os.path.join(t.dir, "none.xlsx")), "no workbook written")
    last = journal_lines(os.path.join(t.dir, "state", "talven-unit", "history"))[-1]
    check(last["outcome"] == "stopped" and last["error"] ==
          "No device was chosen of the 2 that answered: FT4XK2ZQ on %s, B7 on %s" %
          (first, second), "the journal's line: %r" % last)

    u.click("Backup programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    u.display.type_into("Save As", SUGGESTED_NAME_OFF, "chosen")
    labels, lines, table, dialog = chooser(u)
    # The keyboard: Down chooses the first line, Down again the next, Enter takes it.
    wid = wait_for("the chooser as an X window", lambda: u.display.x_window("Choose the device"))
    u.display.xdotool("windowfocus", "--sync", str(wid))
    time.sleep(0.3)
    u.display.xdotool("key", "Down")
    wait_for("OK once a line is chosen", lambda: ok_sensitive(u, dialog) or None)
    check(chosen_lines(table) == [0], "Down chose: %r" % chosen_lines(table))
    screenshot(u.display, "chooser-linux-down", dialog)
    u.display.xdotool("key", "Down")
    wait_for("the second line chosen", lambda: chosen_lines(table) == [1] or None)
    u.display.xdotool("key", "Return")  # Enter answers with the line chosen
    u.device = device_sentence("B7", second)
    texts, icon, alert = u.outcome()
    check(texts == ["Programs seved to " + os.path.join(t.dir, "chosen.xlsx")],
          "backup box: %r" % texts)
    u.close_box(alert)
    check(u.device_line() == choices[1], "the device line: %r" % u.device_line())
    screenshot(u.display, "window-linux-device", u.window())
    with open(log1, "rb") as f:
        check(b"\nP\n" in b"\n" + f.read(), "the second device was read")
    with open(t.sim_log, "rb") as f:
        check(b"P\n" not in f.read().replace(b"HELLO\n", b""), "the first was only asked")

    # Chosen for the run: the next backup asks nothing.
    rows, icon, alert = backup_to(u, t, "next")
    u.close_box(alert)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def ok_sensitive(u, dialog):
    return u.button(dialog, "OK").getState().contains(pyatspi.STATE_SENSITIVE)


def test_backup_of_another_device(t):
    """A backup of one device uploaded to another: the question says so first, and
    Cancel, its default, stores nothing."""
    u = t.unit("-p", t.link)
    rows, icon, alert = backup_to(u, t, "devA")
    u.close_box(alert)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")
    workbook = os.path.join(t.dir, "devA.xlsx")

    link, log = t.slow_sim("--empty")
    u = t.unit("-p", link)
    u.click("Upload programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
    u.display.type_into("Open", ["ctrl+l"], workbook)
    labels, lines, dialog = u.confirmation()
    a, b = os.path.basename(t.link), os.path.basename(link)
    n = len(rows) - 1
    first = re.compile(r"This workbook is a backup of device %s, taken "
                       r"\d{4}-\d\d-\d\d \d\d:\d\d; you are uploading to %s\.\n"
                       r"Upload %d programs: 0 changes, %d new, 0 unchanged\.\n"
                       r"To device %s on %s\.\n"
                       % (re.escape(a), re.escape(b), n, n, re.escape(b), re.escape(link)))
    check(any(first.match(x) for x in labels), "the question: %r" % labels)
    u.answer(dialog, "Cancel")
    wait_for("the question to go", u.no_top_but_window)
    with open(log) as f:
        check(f.read() == "P\n", "Cancel stores nothing: the device got only the listing")
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def test_window_icon(t):
    """The window brings its own icon, so that any window manager can show it."""
    u = t.unit("-p", t.link)
    u.window()
    wid = wait_for("the window as an X window", lambda: u.display.x_window("Talven Unit"))
    out = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_ICON"], capture_output=True,
                         text=True, env=u.display.env).stdout
    sizes = {(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out)}
    check({(16, 16), (32, 32), (48, 48), (128, 128)} <= sizes, "icon sizes: %r" % sorted(sizes))
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def test_error_box_then_close(t):
    """No device: the error in an error box; then closing the window ends the run."""
    missing = os.path.join(t.dir, "no-such-port")
    u = t.unit("-p", missing)
    main = wait_for("the window as an X window", lambda: u.display.x_window("Talven Unit"))
    u.click("Backup programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    dialog = wait_for("Save As as an X window", lambda: u.display.x_window("Save As"))
    check(u.display.transient_for(dialog) == main, "the dialog is transient for the window")
    u.display.type_into("Save As", SUGGESTED_NAME_OFF, "progs")
    texts, icon, alert = u.outcome()
    # The box: the one window of the program, besides the main one, transient for it.
    boxes = wait_for("the box as an X window",
                     lambda: {w: o for w, o in u.display.transients(u.proc.pid).items()
                              if w != dialog} or None)
    check(list(boxes.values()) == [main], "the box is transient for the window: %r" % boxes)
    check(len(texts) == 2 and texts[0] == "Program backup error" and missing in texts[1],
          "error box: %r" % texts)
    check(icon, "an error box has the error icon")
    check(not os.path.exists(os.path.join(t.dir, "progs.xlsx")), "no workbook written")
    u.close_box(alert)
    u.display.close_window(u.display.x_window("Talven Unit"))
    check(u.wait() == 0, "closing the window ends with status 0")
    check(u.out == "", "nothing on standard output: %r" % u.out)


def test_signals(t):
    """Log-off (SIGTERM) while idle, and SIGHUP while a file dialog is open."""
    u = t.unit("-p", t.link)
    u.window()
    u.proc.send_signal(signal.SIGTERM)
    check(u.wait() == 0, "SIGTERM ends with status 0")

    u = t.unit("-p", t.link)
    u.click("Upload programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
    u.proc.send_signal(signal.SIGHUP)
    check(u.wait() == 0, "SIGHUP with a dialog open ends with status 0")
    check(os.path.getsize(t.sim_log) == 0, "the port was not touched")


def test_command_line_in_a_box(t):
    """A faulty command line is shown in an error box at start, and the run ends with
    status 2; -h shows the usage in an information box and ends with 0."""
    for args, status, icon_wanted in ((("--port", "COM5"), 2, True), (("-h",), 0, False)):
        u = t.unit(*args)
        texts, icon, alert = u.box()
        usage = "serial port (/dev/ttyUSB0, etc)"
        if status == 2:
            # The reason, and where the usage is.
            check(texts == ["flag provided but not defined: -port",
                            "talven-unit --help shows the usage."], "error box: %r" % texts)
            usage = "talven-unit --help shows the usage."
        else:
            check(len(texts) == 1 and usage in texts[0], "usage box: %r" % texts)
        check(icon == icon_wanted, "%r: icon %r" % (args, icon))
        check(not any(w is not None and w.getRole() == pyatspi.ROLE_FRAME and showing(w)
                      for w in u.app), "no main window beside the box")
        u.close_box(alert)
        check(u.wait() == status, "%r ends with status %d" % (args, status))
        check(usage in u.err, "the usage on standard error too: %r" % u.err)
    check(os.path.getsize(t.sim_log) == 0, "no port touched")


def transfer_state(u):
    """The status line, the bar's value (0 to 1), and the push buttons showing and
    sensitive, as the window shows them now."""
    win = u.window()
    status = [a.name for a in descendants(win)
              if a.getRole() == pyatspi.ROLE_LABEL and showing(a) and not is_device_line(a.name)]
    bars = [a for a in descendants(win) if a.getRole() == pyatspi.ROLE_PROGRESS_BAR and showing(a)]
    buttons = {a.name: a.getState().contains(pyatspi.STATE_SENSITIVE)
               for a in descendants(win) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(a)}
    value = bars[0].queryValue().currentValue if bars else None
    return (status[0] if status else None), value, buttons


def wait_status(u, prefix):
    return wait_for("a status line " + prefix,
                    lambda: (lambda s: s[0] if s[0] and s[0].startswith(prefix) else None)(
                        transfer_state(u)))


def check_at_rest(u, what):
    """The three buttons back, enabled, and the window at its size."""
    def rest():
        status, value, buttons = transfer_state(u)
        return (status is None and value is None and
                buttons == {"Upload programs": True, "Backup programs": True, "History\u2026": True,
                            "Exit": True})
    wait_for(what + ": the window at rest", rest)
    win = u.window()
    names = [a.name for a in descendants(win) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    check(names == ["Upload programs", "Backup programs", "History\u2026", "Exit"],
          "%s: buttons %r" % (what, names))
    w = win.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check(w.width == 320, "%s: window %dx%d" % (what, w.width, w.height))


def stores(t, log):
    with open(log, "rb") as f:
        return [ln for ln in f.read().split(b"\n") if ln.startswith(b"P,")]


def start_backup(u, name):
    """A backup to `name` through the save dialog, once its count shows."""
    u.click("Backup programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    u.display.type_into("Save As", SUGGESTED_NAME_OFF, name)
    wait_status(u, "Programs received: ")


def test_backup_alive_then_stopped(t):
    """A slow backup: the window counts the programs while the buttons are away; left
    alone it ends with today's box; stopped it says so in a box and writes no file."""
    link, log = t.slow_sim("--programs", "25", "--line-delay", "120")
    u = t.unit("-p", link)
    u.click("Backup programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    u.display.type_into("Save As", SUGGESTED_NAME_OFF, "slow")
    first = int(wait_status(u, "Programs received: ").split(": ")[1])
    screenshot(u.display, "window-linux-transfer", u.window())
    status, value, buttons = transfer_state(u)
    check(buttons == {"Stop": True}, "during the backup only Stop shows: %r" % buttons)
    time.sleep(1.0)
    second = int(wait_status(u, "Programs received: ").split(": ")[1])
    check(second > first, "the count rises: %d then %d" % (first, second))
    texts, icon, alert = u.outcome()
    workbook = os.path.join(t.dir, "slow.xlsx")
    check(texts == ["Programs seved to " + workbook], "backup box: %r" % texts)
    rows = list(openpyxl.load_workbook(workbook).worksheets[0].values)
    check(len(rows) == 26, "%d rows" % len(rows))
    u.close_box(alert)
    check_at_rest(u, "after the backup")

    start_backup(u, "stopped")
    u.click("Stop")
    # The device goes on with its listing for a few seconds: the window waits for its
    # end, saying so, with nothing to press.
    wait_for("Stopping with Stop disabled",
             lambda: transfer_state(u)[0] == "Stopping\u2026" and
             transfer_state(u)[2] == {"Stop": False})
    texts, icon, alert = u.outcome()
    check(texts == ["Backup stopped: no workbook was saved."], "the stop's box: %r" % texts)
    u.close_box(alert)
    check_at_rest(u, "after Stop")
    check(not os.path.exists(os.path.join(t.dir, "stopped.xlsx")), "nothing written")

    # The next backup gets the whole listing, none of the stopped one's rest.
    rows, icon, alert = backup_to(u, t, "again")
    check(len(rows) == 26 and rows[-1][0] == "25", "after Stop: %d rows" % len(rows))
    u.close_box(alert)
    check_at_rest(u, "after the second backup")

    # From the keyboard: Stop has the focus, and Escape presses it.
    start_backup(u, "escaped")
    stop = u.button(u.window(), "Stop")
    check(stop.getState().contains(pyatspi.STATE_FOCUSED), "Stop has the focus")
    u.display.xdotool("key", "--clearmodifiers", "Escape")
    wait_for("Stopping after Escape", lambda: transfer_state(u)[0] == "Stopping\u2026")
    texts, icon, alert = u.outcome()
    check(texts == ["Backup stopped: no workbook was saved."], "the stop's box: %r" % texts)
    u.close_box(alert)
    check_at_rest(u, "after Escape")
    check(not os.path.exists(os.path.join(t.dir, "escaped.xlsx")), "nothing written")
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def test_upload_closed_and_signalled(t):
    """A slow upload: the bar rises; closing the window asks, then the upload stops
    after the store in flight and says how far it got; SIGTERM stops it unasked."""
    link, log = t.slow_sim("--empty", "--line-delay", "150")
    workbook = os.path.join(t.dir, "forty.xlsx")
    wb = openpyxl.Workbook()
    for i in range(1, 41):
        wb.active.append([str(i), "1", "2", "3", "4", "5", "6", "", "30"])
    wb.save(workbook)

    u = t.unit("-p", link)
    u.click("Upload programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
    u.display.type_into("Open", ["ctrl+l"], workbook)
    labels, details, dialog = u.confirmation()
    check(any(x.split("\n")[0] == "Upload 40 programs: 0 changes, 40 new, 0 unchanged."
              for x in labels), "question: %r" % labels)
    u.answer(dialog, "Upload")
    wait_status(u, "Storing program ")
    first = transfer_state(u)[1]
    time.sleep(1.0)
    status, second, buttons = transfer_state(u)
    check(second > first, "the bar rises: %r then %r" % (first, second))
    check(status.endswith(" of 40"), "status %r" % status)
    u.display.close_window(u.display.x_window("Talven Unit"))
    texts, icon, alert = u.box()
    check(texts and texts[0] == "Stop the upload and quit?", "question: %r" % texts)
    u.display.click(u.button(alert, "Yes"))
    texts, icon, alert = u.outcome()
    n = len(stores(t, log))
    check(stopped_box(texts, n, 40),
          "stop box: %r, %d stored" % (texts, n))
    check(0 < n < 40, "%d stored" % n)
    u.close_box(alert)
    check(u.wait() == 0, "the run ends with status 0")
    check(len(stores(t, log)) == n, "nothing stored after the box")

    u = t.unit("-p", link)
    u.click("Upload programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
    u.display.type_into("Open", ["ctrl+l"], workbook)
    labels, details, dialog = u.confirmation()
    u.answer(dialog, "Upload")
    wait_status(u, "Storing program ")
    u.proc.send_signal(signal.SIGTERM)
    check(u.wait() == 0, "SIGTERM during an upload ends with status 0")
    with open(log, "rb") as f:
        check(f.read().endswith(b"\n"), "the last store request went whole")


def test_upload_asked_and_read_back(t):
    """The upload's question says what will change; Cancel stores nothing, Upload
    stores; a device that keeps other values than it acknowledged gives the read-back's
    error; Stop while the device is read stores nothing."""
    link, log = t.slow_sim()  # programs 1, 2, 3, 10 and 42
    workbook = os.path.join(t.dir, "edited.xlsx")
    wb = openpyxl.Workbook()
    wb.active.append(["PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5", "Comp 6",
                      "Pause", "Mix time, sec"])
    wb.active.append(["1", "101", "0", "0", "0", "0", "0", "", "30"])    # changes
    wb.active.append(["2", "50", "50", "0", "0", "0", "0", "Pause", "45"])  # as it is
    wb.active.append(["7", "1", "2", "3", "4", "5", "6", "", "30"])      # new
    wb.active.append(["12a", "1", "2", "3", "4", "5", "6", "", "30"])    # skipped
    wb.save(workbook)

    def upload(u):
        u.click("Upload programs")
        u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
        u.display.type_into("Open", ["ctrl+l"], workbook)

    u = t.unit("-p", link)
    upload(u)
    labels, lines, dialog = u.confirmation()
    check(any(x.startswith("Upload 2 programs: 1 change, 1 new, 1 unchanged (not sent). 1 row "
                           "is skipped.\n") for x in labels), "the question: %r" % labels)
    check(lines == [["skipped", "5", "", "", "", "", "", "", "", "", "",
                     'first cell "12a" is not a program number 1..999'],
                    ["changed", "2", "1", "100 \u2192 101", "0", "0", "0", "0", "0", "", "30", ""],
                    ["new", "4", "7", "1", "2", "3", "4", "5", "6", "", "30", ""],
                    ["stays", "", "3", "25", "25", "25", "25", "0", "0", "", "60", ""],
                    ["stays", "", "10", "10", "20", "30", "40", "50", "60", "Pause", "120", ""],
                    ["stays", "", "42", "0", "0", "0", "0", "0", "100", "", "5", ""]],
          "the table: %r" % lines)
    u.answer(dialog, "Cancel")
    check_at_rest(u, "after Cancel")
    time.sleep(0.5)
    check(u.no_top_but_window(), "no box after Cancel")
    with open(log, "rb") as f:
        check(f.read() == b"P\n", "only the listing went to the device")

    upload(u)
    labels, details, dialog = u.confirmation()
    u.answer(dialog, "Upload")
    texts, icon, alert = u.outcome()
    check(texts == ["Program uploading done\n2 programs stored, 1 unchanged, 1 row skipped."],
          "upload box: %r" % texts)
    check(len(stores(t, log)) == 2, "two stores, program 2 as it is: %r" % stores(t, log))
    u.close_box(alert)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")

    link, log = t.slow_sim("--misstore", "--programs", "150", "--line-delay", "20")
    u = t.unit("-p", link)
    upload(u)
    wait_status(u, "Reading the device's programs")
    u.click("Stop")
    texts, icon, alert = u.outcome()
    check(stopped_box(texts, 0, 3), "stop box: %r" % texts)
    u.close_box(alert)
    check_at_rest(u, "after Stop while the device is read")
    check(stores(t, log) == [], "nothing stored after Stop")

    upload(u)
    labels, details, dialog = u.confirmation()
    u.answer(dialog, "Upload")
    texts, icon, alert = u.outcome()
    history = os.path.join(t.dir, "state", "talven-unit", "history")
    check(len(texts) == 2 and texts[0] == "Program uploading error" and
          texts[1].startswith("Every program was stored, but the device does not hold what "
                              "was stored for 3 programs: 1 (Mix time holds 31 instead of "
                              "30), 2 (Mix time holds 46 instead of 45), 7 (Mix time holds 31 "
                              "instead of 30).") and
          ("kept in " + history) in texts[1] and
          texts[1].endswith("\nHistory\u2026 \u2192 Restore\u2026 takes it back."),
          "the read-back box: %r" % texts)
    u.close_box(alert)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def test_upload_with_an_unwritable_journal(t):
    """A journal that cannot take the line that an upload begins (a folder or a FIFO in
    its place, a lock another program holds past the wait): the upload stores nothing,
    and its error box names the journal and what to do."""
    import fcntl
    link, log = t.slow_sim()
    workbook = os.path.join(t.dir, "edited.xlsx")
    wb = openpyxl.Workbook()
    wb.active.append(["PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5", "Comp 6",
                      "Pause", "Mix time, sec"])
    wb.active.append(["1", "101", "0", "0", "0", "0", "0", "", "30"])
    wb.save(workbook)
    history = os.path.join(t.dir, "state", "talven-unit", "history")
    journal = os.path.join(history, "journal.csv")
    os.makedirs(history, exist_ok=True)
    u = t.unit("-p", link)
    for way, make, step in [
            ("a folder", lambda: os.mkdir(journal), "Make the journal writable"),
            ("a FIFO", lambda: os.mkfifo(journal), "Make the journal writable"),
            ("locked", lambda: open(journal, "w").close(), "Close the program that holds")]:
        make()
        held = None
        if way == "locked":
            held = os.open(journal, os.O_RDWR)
            fcntl.lockf(held, fcntl.LOCK_EX)
        u.click("Upload programs")
        u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
        u.display.type_into("Open", ["ctrl+l"], workbook)
        labels, lines, dialog = u.confirmation()
        u.answer(dialog, "Upload")
        # A lock is waited for (10 s) before the journal's error comes.
        texts, icon, alert = u.outcome(TIMEOUT + (15 if held is not None else 0))
        check(len(texts) == 2 and texts[0] == "Program uploading error" and
              texts[1].startswith("The journal could not be written: ") and journal in texts[1]
              and ("\n" + step) in texts[1] and
              "then upload again. Nothing was stored." in texts[1],
              "%s: the error box: %r" % (way, texts))
        check(icon, "an error box has the error icon")
        check(stores(t, log) == [], "%s: nothing stored" % way)
        u.close_box(alert)
        check_at_rest(u, "after the journal's error")
        if held is not None:
            os.close(held)
        if os.path.isdir(journal):
            os.rmdir(journal)
        else:
            os.remove(journal)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def upload_with_reason(t, u, workbook, reason):
    """Uploads the workbook, typing the reason in the question's field; the done box's
    texts."""
    u.click("Upload programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
    u.display.type_into("Open", ["ctrl+l"], workbook)
    labels, lines, dialog = u.confirmation()
    field = reason_field(dialog)
    check(field is not None, "the question has a field named %r: labels %r" % (REASON, labels))
    check(field_text(field) == "", "the field opens empty: %r" % field_text(field))
    u.display.click(field)
    u.display.xdotool("type", "--delay", "15", reason)
    wait_for("the reason in the field", lambda: field_text(field) == reason or None)
    u.answer(dialog, "Upload")
    texts, icon, alert = u.outcome()
    u.close_box(alert)
    return texts


def test_upload_with_a_reason(t):
    """The upload's question takes a reason in its field; the upload goes on with it."""
    link, log = t.slow_sim()  # programs 1, 2, 3, 10 and 42
    workbook = os.path.join(t.dir, "reason.xlsx")
    wb = openpyxl.Workbook()
    wb.active.append(["PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5", "Comp 6",
                      "Pause", "Mix time, sec"])
    wb.active.append(["1", "102", "0", "0", "0", "0", "0", "", "35"])  # two fields change
    wb.save(workbook)
    u = t.unit("-p", link)
    reason = "New supplier for comp 1, batch 7"
    texts = upload_with_reason(t, u, workbook, reason)
    check(len(texts) == 1 and texts[0].startswith("Program uploading done\n"),
          "upload box: %r" % texts)
    check(stores(t, log) == [b"P,1,102,0,0,0,0,0,0,35"], "the store: %r" % stores(t, log))
    # The journal's upload line carries the reason, and so does each changed field's.
    history = os.path.join(t.dir, "state", "talven-unit", "history")
    journal = [(j["action"], j["outcome"], j["check"], j["program"], j["field"], j["old_value"],
                j["new_value"], j["reason"]) for j in journal_lines(history)]
    check(journal[0] == ("upload", "begun", "", "", "", "", "", reason) and
          journal[1] == ("upload", "done", "equal", "", "", "", "", reason) and
          sorted(journal[2:]) == [("upload", "done", "equal", "1", "Comp 1", "100", "102", reason),
                                  ("upload", "done", "equal", "1", "Mix time, sec", "30", "35",
                                   reason)],
          "the journal: %r" % journal)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def named_table(within, name):
    """The showing table of this name in a window: its lines, and the table."""
    table = wait_for("the table " + name, lambda: next(
        (a for a in descendants(within)
         if a.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE) and a.name == name
         and showing(a)), None))
    q = table.queryTable()
    return [[q.getAccessibleAt(r, c).name for c in range(q.nColumns)]
            for r in range(q.nRows)], table


def choose_line(u, table, row):
    """Clicks a line of a table, as the user chooses it."""
    cell = table.queryTable().getAccessibleAt(row, 0)
    u.display.click(cell)


def sensitive(acc):
    return acc.getState().contains(pyatspi.STATE_SENSITIVE)


def local_minute(utc):
    """A journal line's time (UTC) in local time, to the minute."""
    at = datetime.datetime.strptime(utc, "%Y-%m-%dT%H:%M:%SZ").replace(
        tzinfo=datetime.timezone.utc)
    return at.astimezone().strftime("%H:%M")


def test_history_compare_and_restore(t):
    """History…: the device's versions with what made each and its journal; Compare with
    the device shows what an upload of a version would change and stores nothing;
    Restore… uploads it through the question, its reason filled in, and the read-back."""
    link, log = t.slow_sim()  # programs 1, 2, 3, 10 and 42; program 1's Comp 1 is 100
    u = t.unit("-p", link)
    rows, icon, alert = backup_to(u, t, "before")
    u.close_box(alert)
    workbook = os.path.join(t.dir, "edited.xlsx")
    wb = openpyxl.load_workbook(os.path.join(t.dir, "before.xlsx"))
    wb.active.cell(row=2, column=2, value="102")  # program 1, Comp 1
    wb.save(workbook)
    texts = upload_with_reason(t, u, workbook, "batch 7, more water")
    check(texts[0].startswith("Program uploading done"), "upload box: %r" % texts)
    history = os.path.join(t.dir, "state", "talven-unit", "history")
    journal = journal_lines(history)
    begun = next(j for j in journal if j["outcome"] == "begun")
    device = os.path.basename(link)

    buttons = [a.name for a in descendants(u.window()) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    check(buttons == ["Upload programs", "Backup programs", "History\u2026", "Exit"],
          "buttons: %r" % buttons)
    # Another device with a newer version: the one the window talks to is chosen first.
    os.makedirs(os.path.join(history, "other"))
    shutil.copy(os.path.join(t.dir, "before.xlsx"),
                os.path.join(history, "other", "2099-01-01_000000_other.xlsx"))
    u.click("History\u2026")
    h = u.top(pyatspi.ROLE_FRAME, "History")
    combo = wait_for("the devices", lambda: next(
        (a for a in descendants(h) if a.getRole() == pyatspi.ROLE_COMBO_BOX and showing(a)), None))
    items = [a.name for a in descendants(combo) if a.getRole() == pyatspi.ROLE_MENU_ITEM]
    check(items == ["other", device], "the devices, newest version first: %r" % items)
    check(combo.name == device, "the device chosen: %r" % combo.name)
    # The upload's safety copy equals the backup's version: it is that version, named by
    # the upload's lines.
    versions, vtable = named_table(h, "Versions")
    check([v[1:] for v in versions] ==
          [["before the upload of %s by %s: batch 7, more water"
            % (local_minute(begun["time"]), begun["user"]), begun["user"], "5"]],
          "the versions: %r" % versions)
    backups = [j for j in journal if j["action"] == "backup"]
    check(begun["copy"] and [j["copy"] for j in backups] == [begun["copy"]],
          "the backup's version is the safety copy: %r" % journal)
    lines, jtable = named_table(h, "Journal")
    check(len(lines) == len(journal) and lines[-1][2] == "backup done: 5 programs" and
          lines[0][2].startswith("program 1, Comp 1: 100 \u2192 102"),
          "the journal, newest first: %r" % lines)
    screenshot(u.display, "history-linux", h)
    compare, restore = u.button(h, "Compare with the device"), u.button(h, "Restore\u2026")
    check(not sensitive(compare) and not sensitive(restore), "no version chosen: disabled")

    # Compare: the safety copy against the device, which holds the upload's change.
    choose_line(u, vtable, 0)
    wait_for("Compare enabled", lambda: sensitive(compare) or None)
    before = stores(t, log)
    kept = sorted(os.listdir(os.path.join(history, device)))
    u.display.click(compare)
    dialog = u.top(pyatspi.ROLE_ALERT, "Compare with the device")
    labels = [a.name for a in descendants(dialog)
              if a.getRole() == pyatspi.ROLE_LABEL and showing(a) and a.name]
    check(any(l.startswith("Version of ") and l.endswith(": 1 program differs, 4 equal.")
              for l in labels), "the comparison: %r" % labels)
    headings, table, _ = table_of(dialog)
    row = ["changed", "2", "1", "102 \u2192 100", "0", "0", "0", "0", "0", "", "30", ""]
    check(table == [row], "its table: %r" % table)
    check(reason_field(dialog) is None, "no field")
    check([b.name for b in descendants(dialog) if b.getRole() == pyatspi.ROLE_PUSH_BUTTON]
          == ["Close"], "one button")
    u.answer(dialog, "Close")
    time.sleep(0.5)
    check(not any(w is not None and w.getRole() == pyatspi.ROLE_ALERT and showing(w)
                  for w in u.app), "no box after the comparison")
    check(stores(t, log) == before, "the comparison stored nothing")
    check(sorted(os.listdir(os.path.join(history, device))) == kept, "and kept no copy")
    check(len(journal_lines(history)) == len(journal), "nor wrote a journal line")

    # Restore… of the same version, still chosen once the window has read the folder
    # again: the guarded upload, its reason filled in.
    wait_for("the history read again", lambda: not history_status(h) or None)
    versions, vtable = named_table(h, "Versions")
    check(sensitive(restore), "the version stays chosen after the comparison")
    u.display.click(restore)
    labels, lines, dialog = u.confirmation()
    field = reason_field(dialog)
    want = "Restore of the version of " + versions[0][0][:16]
    check(field is not None and field_text(field) == want,
          "the reason filled in: %r" % (field and field_text(field)))
    check(lines == [row], "the restore's table: %r" % lines)
    screenshot(u.display, "restore-question-linux", dialog)
    u.answer(dialog, "Upload")
    texts, icon, alert = u.outcome()
    check(texts == ["Program uploading done\n1 program stored, 4 unchanged, 0 rows skipped."],
          "restore box: %r" % texts)
    u.close_box(alert)
    check(stores(t, log)[len(before):] == [b"P,1,100,0,0,0,0,0,0,30"],
          "the version's program stored: %r" % stores(t, log))
    ends = [j for j in journal_lines(history) if j["action"] == "upload" and not j["program"]]
    check((ends[-1]["outcome"], ends[-1]["check"], ends[-1]["reason"]) == ("done", "equal", want),
          "the restore's line: %r" % ends[-1])
    # The history window shows the restore's safety copy now.
    wait_for("the restore's version", lambda: len(named_table(h, "Versions")[0]) == 2 or None)
    u.display.click(u.button(h, "Close"))
    wait_for("the history to close", u.no_top_but_window)


def inside(acc, within):
    """Whether acc lies wholly within the area of `within` on the screen."""
    a = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    w = within.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (a.x >= w.x and a.y >= w.y and a.x + a.width <= w.x + w.width and
            a.y + a.height <= w.y + w.height and a.width > 0)


def test_warnings_read_in_full(t):
    """A backup edited so that one program warns three times (a formula without a saved
    result, a component that is not a whole number, a pause text): at the question's
    first size each warning's note stands in full under the table once its line is
    chosen, within the dialog; the formula is named as such, by its cell."""
    u = t.unit("-p", t.link)
    rows, icon, alert = backup_to(u, t, "warned")
    u.close_box(alert)
    workbook = os.path.join(t.dir, "warned.xlsx")
    wb = openpyxl.load_workbook(workbook)
    ws = wb.worksheets[0]
    numbers = [str(ws.cell(r, 1).value) for r in range(1, ws.max_row + 1)]
    at = numbers.index("1") + 1
    ws.cell(at, 2).value = "1.5"
    ws.cell(at, 3).value = "=10+1"  # openpyxl saves a formula without its result
    ws.cell(at, 8).value = "yes"
    wb.save(workbook)

    u.click("Upload programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
    u.display.type_into("Open", ["ctrl+l"], workbook)
    labels, lines, dialog = u.confirmation()
    headings, lines, table = table_of(dialog)
    warned = [i for i, l in enumerate(lines) if l[0] == "warning"]
    want = ['component 1 "1.5" is not a whole number; the device may refuse it or read it '
            'otherwise',
            "C%d holds a formula with no saved result: open the workbook in a spreadsheet "
            "program and save it, then upload again" % at,
            'pause "yes" is sent as 1: pause on']
    check(sorted(lines[i][-1] for i in warned) == sorted(want), "the warnings: %r" % lines)
    notes = []
    for i in warned:
        u.display.click(table.queryTable().getAccessibleAt(i, 1))

        def note():
            return next((a for a in descendants(dialog)
                         if a.getRole() == pyatspi.ROLE_LABEL and showing(a) and
                         a.name == lines[i][-1]), None)
        label = wait_for("the note of line %d under the table" % i, note)
        check(inside(label, dialog), "the note %r is cut off" % label.name)
        notes.append(label.name)
        if i == warned[1]:
            screenshot(u.display, "question-warning-linux", dialog)
    check(sorted(notes) == sorted(want), "the notes read: %r" % notes)
    u.answer(dialog, "Cancel")
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def history_status(h):
    """The history window's line above its devices, "" where it shows none."""
    return next((a.name for a in descendants(h)
                 if a.getRole() == pyatspi.ROLE_LABEL and showing(a) and
                 a.name.startswith(("Reading the history", "The history"))), "")


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.x + e.width, e.y + e.height


def test_history_of_another_device_and_its_words(t):
    """History… says which folder it read when it is empty, opens beside the main window
    and in front of it, and Escape closes it; a version of another device is named
    with both devices before Compare and Restore… act on the device the window talks
    to (No, the default, restores nothing); during a transfer it says why its two
    buttons are disabled."""
    link, log = t.slow_sim("--programs", "30", "--line-delay", "60")
    device = os.path.basename(link)
    u = t.unit("-p", link)
    history = os.path.join(t.dir, "state", "talven-unit", "history")
    os.makedirs(history)

    u.click("History\u2026")
    h = u.top(pyatspi.ROLE_FRAME, "History")
    want = "The history in %s holds no versions and no journal yet." % history
    status = wait_for("the empty history's line", lambda: history_status(h) == want or None)
    main, beside = extents(u.window()), extents(h)
    check(beside[0] >= main[2] or beside[2] <= main[0],
          "beside the main window, not over it: %r %r" % (main, beside))
    hid, wid = u.display.x_window("History"), u.display.x_window("Talven Unit")
    check(u.display.transient_for(hid) == wid, "kept in front of the main window")
    u.display.xdotool("windowfocus", "--sync", str(hid))
    time.sleep(0.3)
    u.display.xdotool("key", "Escape")
    wait_for("Escape to close the history", u.no_top_but_window)

    rows, icon, alert = backup_to(u, t, "mine")
    u.close_box(alert)
    os.makedirs(os.path.join(history, "other"))
    shutil.copy(os.path.join(t.dir, "mine.xlsx"),
                os.path.join(history, "other", "2027-01-02_122400_other.xlsx"))
    u.click("History\u2026")
    h = u.top(pyatspi.ROLE_FRAME, "History")
    combo = wait_for("the devices", lambda: next(
        (a for a in descendants(h) if a.getRole() == pyatspi.ROLE_COMBO_BOX and showing(a)
         and a.name == device), None))
    items = [a.name for a in descendants(combo) if a.getRole() == pyatspi.ROLE_MENU_ITEM]
    combo.querySelection().selectChild(items.index("other"))
    wait_for("the other device's versions", lambda: [v[0] for v in named_table(h, "Versions")[0]]
             == ["2027-01-02 12:24:00"] or None)
    versions, vtable = named_table(h, "Versions")
    choose_line(u, vtable, 0)
    compare, restore = u.button(h, "Compare with the device"), u.button(h, "Restore\u2026")
    wait_for("Restore enabled", lambda: sensitive(restore) or None)

    before = stores(t, log)
    u.display.click(restore)
    texts, icon, question = u.box()
    asked = "Restore the version of 2027-01-02 12:24 of other onto %s?" % device
    check(texts and texts[0] == asked, "the question names both devices: %r" % texts)
    screenshot(u.display, "restore-other-device-linux", question)
    u.display.xdotool("key", "Return")  # No is the default
    wait_for("the question to close", lambda: not showing(question) or None)
    time.sleep(0.5)
    check(not any(w is not None and w.getRole() == pyatspi.ROLE_ALERT and showing(w)
                  for w in u.app), "nothing follows No")
    check(stores(t, log) == before, "No restored nothing")

    u.display.click(compare)
    dialog = u.top(pyatspi.ROLE_ALERT, "Compare with the device")
    labels = [a.name for a in descendants(dialog)
              if a.getRole() == pyatspi.ROLE_LABEL and showing(a) and a.name]
    named = "The version of 2027-01-02 12:24 of other, compared with %s.\n" % device
    check(any(l.startswith(named) for l in labels), "the comparison names both: %r" % labels)
    u.answer(dialog, "Close")
    wait_for("the history read again", lambda: not history_status(h) or None)
    check(sensitive(restore), "the version stays chosen after the comparison")

    # A transfer: the two buttons are disabled, and the window says why.
    start_backup(u, "again")
    waits = "Compare and Restore\u2026 wait for the transfer to end."
    wait_for("why the buttons wait", lambda: any(
        a.getRole() == pyatspi.ROLE_LABEL and showing(a) and a.name == waits
        for a in descendants(h)) or None)
    check(not sensitive(compare) and not sensitive(restore), "disabled during the transfer")
    texts, icon, alert = u.outcome()
    u.close_box(alert)
    wait_for("the buttons back", lambda: not any(
        a.getRole() == pyatspi.ROLE_LABEL and showing(a) and a.name == waits
        for a in descendants(h)) or None)
    u.display.click(u.button(h, "Close"))
    wait_for("the history to close", u.no_top_but_window)


def test_history_of_a_folder_that_never_answers(t):
    """A journal that blocks whoever reads it (a FIFO nobody writes): the history window
    says that it is reading, or why it cannot, while the main window answers; it closes
    and opens again, and Exit ends the run."""
    history = os.path.join(t.dir, "history")
    os.makedirs(history)
    os.mkfifo(os.path.join(history, "journal.csv"))
    os.environ["TALVEN_UNIT_HISTORY"] = history
    try:
        u = t.unit("-p", t.link)
    finally:
        del os.environ["TALVEN_UNIT_HISTORY"]
    for opening in range(2):
        u.click("History\u2026")
        h = u.top(pyatspi.ROLE_FRAME, "History")
        status = wait_for("the history's line", lambda: history_status(h))
        check(status == "Reading the history in %s\u2026" % history or
              status.startswith("The history could not be read: "), "its line: %r" % status)
        buttons = [a.name for a in descendants(u.window())
                   if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        check(buttons == ["Upload programs", "Backup programs", "History\u2026", "Exit"],
              "the main window answers: %r" % buttons)
        u.display.click(u.button(h, "Close"))
        wait_for("the history to close", u.no_top_but_window)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends the run")


def test_history_restore_chooses_the_versions_device(t):
    """Restore… of a version before any transfer chose a device: where the search finds
    several, the chooser opens with the version's device chosen and the list focused."""
    fake = FakeSysfs(os.path.join(t.dir, "fake"))
    link1, log1 = t.slow_sim()
    first = fake.add_usb("ttyUSB0", "FT4XK2ZQ", t.link)
    second = fake.add_usb("ttyUSB1", "B7", link1)
    maker = t.unit("-p", link1)
    rows, icon, alert = backup_to(maker, t, "b7")
    maker.close_box(alert)
    maker.click("Exit")
    check(maker.wait() == 0, "the first run ends")
    history = os.path.join(t.dir, "state", "talven-unit", "history")
    os.makedirs(os.path.join(history, "B7"))
    shutil.copy(os.path.join(t.dir, "b7.xlsx"),
                os.path.join(history, "B7", "2099-01-01_000000_B7.xlsx"))

    u = t.unit("--sysfs-root", fake.sys, "--dev-root", fake.dev)
    u.click("History\u2026")
    h = u.top(pyatspi.ROLE_FRAME, "History")
    combo = wait_for("the devices", lambda: next(
        (a for a in descendants(h) if a.getRole() == pyatspi.ROLE_COMBO_BOX and showing(a)
         and a.name), None))
    items = [a.name for a in descendants(combo) if a.getRole() == pyatspi.ROLE_MENU_ITEM]
    if combo.name != "B7":
        combo.querySelection().selectChild(items.index("B7"))
    wait_for("B7's version", lambda: [v[0] for v in named_table(h, "Versions")[0]]
             == ["2099-01-01 00:00:00"] or None)
    versions, vtable = named_table(h, "Versions")
    choose_line(u, vtable, 0)
    restore = u.button(h, "Restore\u2026")
    wait_for("Restore enabled", lambda: sensitive(restore) or None)
    u.display.click(restore)
    labels, lines, table, dialog = chooser(u)
    check(lines == [["Device FT4XK2ZQ on " + first], ["Device B7 on " + second]],
          "the chooser's lines: %r" % lines)
    q = table.queryTable()
    check([q.isRowSelected(r) for r in range(q.nRows)] == [False, True],
          "the version's device chosen")
    check(ok_sensitive(u, dialog), "OK takes it")
    wid = wait_for("the chooser as an X window", lambda: u.display.x_window("Choose the device"))
    u.display.xdotool("windowfocus", "--sync", str(wid))
    time.sleep(0.3)
    u.display.xdotool("key", "Escape")
    wait_for("the chooser to close", lambda: not showing(dialog) or None)
    texts, icon, alert = u.box()
    check(texts == ["No device was chosen: nothing was done."], "the choice of none: %r" % texts)
    u.close_box(alert)
    check(stores(t, log1) == [], "nothing stored")
    u.display.click(u.button(h, "Close"))
    wait_for("the history to close", u.no_top_but_window)


def test_upload_question_names_the_device_and_what_stays(t):
    """A backup edited (a value changed, a row deleted) and uploaded: the question names
    the device and its port, the program that stays on the device and where the
    device's programs are kept; Enter in the reason field answers nothing, and Upload
    after it stores with the reason, which reaches the journal."""
    u = t.unit("-p", t.link)
    rows, icon, alert = backup_to(u, t, "edited")
    u.close_box(alert)
    workbook = os.path.join(t.dir, "edited.xlsx")
    wb = openpyxl.load_workbook(workbook)
    ws = wb.worksheets[0]
    numbers = [str(ws.cell(r, 1).value) for r in range(1, ws.max_row + 1)]
    ws.cell(numbers.index("1") + 1, 2).value = "111"
    ws.delete_rows(numbers.index("3") + 1)
    wb.save(workbook)

    u.click("Upload programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
    u.display.type_into("Open", ["ctrl+l"], workbook)
    labels, lines, dialog = u.confirmation()
    summary = next((x for x in labels if x.startswith("Upload 1 program:")), "").split("\n")
    copy = re.match(r"The device's programs before the upload are kept in (.+)\.$", summary[-1])
    check(summary[:3] == ["Upload 1 program: 1 change, 0 new, 3 unchanged (not sent).",
                          "To device %s on %s." % (os.path.basename(t.link), t.link),
                          "Stays on the device as it is: 3. The workbook does not hold it, and "
                          "the device has no delete."] and len(summary) == 4 and copy and
          os.path.isfile(copy.group(1)), "the question: %r" % labels)
    check(lines == [["changed", "2", "1", "100 \u2192 111", "0", "0", "0", "0", "0", "", "30", ""],
                    ["stays", "", "3", "25", "25", "25", "25", "0", "0", "", "60", ""]],
          "the table: %r" % lines)

    reason = "Comp 1 of program 1 up"
    field = reason_field(dialog)
    u.display.click(field)
    u.display.xdotool("type", "--delay", "15", reason)
    wait_for("the reason in the field", lambda: field_text(field) == reason or None)
    u.display.xdotool("key", "Return")
    time.sleep(1)
    check(showing(dialog) and field_text(field) == reason,
          "Enter in the field answered the question")
    u.answer(dialog, "Upload")
    texts, icon, alert = u.outcome()
    check(texts == ["Program uploading done\n1 program stored, 3 unchanged, 0 rows skipped."],
          "upload box: %r" % texts)
    u.close_box(alert)
    history = os.path.join(t.dir, "state", "talven-unit", "history")
    ends = [(j["outcome"], j["reason"]) for j in journal_lines(history)
            if j["action"] == "upload" and not j["field"]]
    check(ends == [("begun", reason), ("done", reason)], "the journal: %r" % ends)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def test_upload_stopped_and_refused(t):
    """Stop after some stores, and a device that refuses the third program: the box says
    what was stored and names the refused program; the journal has a begun line, the
    end's line with its counts, and field lines for the programs the device acknowledged
    and no other."""
    workbook = os.path.join(t.dir, "five.xlsx")
    wb = openpyxl.Workbook()
    wb.active.append(["PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5", "Comp 6",
                      "Pause", "Mix time, sec"])
    for n in range(1, 6):  # 1, 2 and 3 change (Comp 1), 4 and 5 are new
        wb.active.append([str(n), "7", "0", "0", "0", "0", "0", "", "30"])
    wb.save(workbook)
    history = os.path.join(t.dir, "state", "talven-unit", "history")

    def upload(u):
        u.click("Upload programs")
        u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
        u.display.type_into("Open", ["ctrl+l"], workbook)
        labels, lines, dialog = u.confirmation()
        u.answer(dialog, "Upload")

    def ended(before):
        """The journal's lines after the first `before`: the begun line, the end's line
        and the programs of the field lines."""
        lines = journal_lines(history)[before:]
        check(len(lines) >= 2, "a begun line and an end: %r" % lines)
        return lines[0], lines[1], sorted({j["program"] for j in lines[2:]})

    link, log = t.slow_sim("--line-delay", "150")
    u = t.unit("-p", link)
    upload(u)
    wait_status(u, "Storing program 3 of 5")
    u.click("Stop")
    texts, icon, alert = u.outcome()
    stored = len(stores(t, log))
    check(stopped_box(texts, stored, 5) and 2 <= stored < 5,
          "stop box: %r, %d stored" % (texts, stored))
    u.close_box(alert)
    begun, end, programs = ended(0)
    check((begun["outcome"], begun["stored"], begun["changed"], begun["new"]) ==
          ("begun", "5", "3", "2"), "the begun line: %r" % begun)
    check((end["outcome"], end["stored"], end["copy"]) == ("stopped", str(stored), begun["copy"]),
          "the stop's line: %r" % end)
    check(programs == [str(n) for n in range(1, stored + 1)],
          "field lines of the %d programs stored: %r" % (stored, programs))
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")

    before = len(journal_lines(history))
    link, log = t.slow_sim("--refuse", "3:ERR MEMORY FULL")
    u = t.unit("-p", link)
    upload(u)
    texts, icon, alert = u.outcome()
    check(len(texts) == 2 and texts[0] == "Program uploading error" and
          texts[1].startswith("The device refused program 3 (row 4): ERR MEMORY FULL\n"
                              "2 of 5 programs were stored before this.\n"
                              "The device's programs before the upload are kept in " + history),
          "the refusal's box: %r" % texts)
    u.close_box(alert)
    begun, end, programs = ended(before)
    check((end["outcome"], end["stored"], end["error"], end["copy"]) ==
          ("failed", "2", "The device refused program 3 (row 4): ERR MEMORY FULL", begun["copy"]),
          "the refusal's line: %r" % end)
    check(programs == ["1", "2"], "field lines of programs 1 and 2: %r" % programs)
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def closed_asks(u, texts):
    """Closes the window, as its close box does: the quit question must say `texts`.
    Returns the question."""
    u.display.close_window(u.display.x_window("Talven Unit"))
    got, icon, alert = u.box()
    check(got == texts, "the quit question: %r" % got)
    return alert


def test_quit_question_in_each_phase(t):
    """Closing the window while an upload reads the device says that nothing is stored;
    the upload's own question waits until that one is answered, and after Yes it never
    comes and nothing is stored; during the read-back the question says every program
    is stored."""
    workbook = os.path.join(t.dir, "thirty.xlsx")
    wb = openpyxl.Workbook()
    for i in range(1, 31):
        wb.active.append([str(i), "1", "2", "3", "4", "5", "6", "", "9999"])
    wb.save(workbook)

    def upload_closed_while_reading(u):
        u.click("Upload programs")
        u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
        u.display.type_into("Open", ["ctrl+l"], workbook)
        wait_status(u, "Reading the device's programs")
        alert = closed_asks(u, ["Stop the upload and quit?",
                                "Nothing is stored: the device keeps its programs as they are."])
        # The listing ends meanwhile (30 lines, 100 ms each): the upload would ask now.
        time.sleep(4.5)
        tops = [w.name for w in u.app if w is not None and showing(w)]
        check(not any(n == "Upload programs" for n in tops),
              "the upload's question over the quit question: %r" % tops)
        return alert

    for answer in ("No", "Yes"):
        link, log = t.slow_sim("--programs", "30", "--line-delay", "100")
        u = t.unit("-p", link)
        alert = upload_closed_while_reading(u)
        u.display.click(u.button(alert, answer))
        if answer == "Yes":
            texts, icon, alert = u.outcome()
            check(stopped_box(texts, 0, 30), "after Yes: %r" % texts)
            u.close_box(alert)
            check(u.wait() == 0, "Yes ends the run with status 0")
            check(stores(t, log) == [], "nothing stored after Yes: %r" % stores(t, log))
            continue
        labels, details, dialog = u.confirmation()
        check(any(x.startswith("Upload 30 programs:") for x in labels),
              "the upload's question after No: %r" % labels)
        u.answer(dialog, "Upload")
        wait_status(u, "Checking the device")
        alert = closed_asks(u, ["Stop checking the device and quit?",
                                "Every program is stored; the check of the device is not "
                                "finished."])
        u.display.click(u.button(alert, "Yes"))
        texts, icon, alert = u.outcome()
        check(texts == ["Program uploading done\n"
                        "The programs were not read back: the check was stopped."],
              "after Yes during the read-back: %r" % texts)
        u.close_box(alert)
        check(u.wait() == 0, "the run ends with status 0")
        check(len(stores(t, log)) == 30, "every program stored: %d" % len(stores(t, log)))


def test_first_sheet_without_programs(t):
    """A workbook with a notes sheet in front of its programs: the upload says where the
    programs are, asks nothing, keeps nothing and sends nothing."""
    workbook = os.path.join(t.dir, "notes.xlsx")
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures",
                             "openpyxl-notes-first.xlsx"), workbook)
    u = t.unit("-p", t.link)
    u.click("Upload programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Open")
    u.display.type_into("Open", ["ctrl+l"], workbook)
    texts, icon, alert = u.outcome()
    check(texts == ["Program uploading error",
                    'The first sheet, "Notes", holds no program rows; the programs are on sheets '
                    '"Programs" and "Old".'], "the box: %r" % texts)
    check(not any(w.name == "Upload programs" and showing(w) for w in u.app if w is not None),
          "no question beside the box")
    u.close_box(alert)
    check_at_rest(u, "after the refusal")
    check(os.path.getsize(t.sim_log) == 0, "nothing sent to the device")
    history = os.path.join(t.dir, "state", "talven-unit", "history")
    kept = [f for _, _, files in os.walk(history) for f in files if f != "journal.csv"]
    check(kept == [], "nothing kept: %r" % kept)
    check([(j["action"], j["outcome"]) for j in journal_lines(history)] == [("upload", "failed")],
          "the journal has the refused upload")
    u.click("Exit")
    check(u.wait() == 0, "Exit ends with status 0")


def test_no_display(t):
    """Without a display the run ends at once, silently, with status 0."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    r = subprocess.run([t.exe, "-p", t.link], cwd=t.dir, env=env, capture_output=True,
                       timeout=TIMEOUT)
    check((r.returncode, r.stdout, r.stderr) == (0, b"", b""),
          "status %d, out %r, err %r" % (r.returncode, r.stdout, r.stderr))


class Bench:
    def __init__(self, opts, display):
        self.exe = opts.unit
        self.display = display
        self.dir = tempfile.mkdtemp(prefix="tu-gui-")
        self.link = os.path.join(self.dir, "device")
        self.sim_log = os.path.join(self.dir, "sim.log")
        open(self.sim_log, "w").close()
        self.sim = subprocess.Popen([opts.sim, "--link", self.link, "--log", self.sim_log],
                                    stdout=subprocess.PIPE, text=True)
        self.sim.stdout.readline()
        self.units = []
        self.sims = [self.sim]

    def slow_sim(self, *args):
        """Another simulator with these options: its link and its log."""
        n = len(self.sims)
        link = os.path.join(self.dir, "device%d" % n)
        log = os.path.join(self.dir, "sim%d.log" % n)
        open(log, "w").close()
        sim = subprocess.Popen([self.sims[0].args[0], "--link", link, "--log", log, *args],
                               stdout=subprocess.PIPE, text=True)
        sim.stdout.readline()
        self.sims.append(sim)
        return link, log

    def unit(self, *args):
        u = Unit(self.exe, self.display, self.dir, *args)
        self.units.append(u)
        return u

    def close(self):
        for u in self.units:
            u.kill()
        for sim in self.sims:
            sim.terminate()
            sim.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--unit", required=True)
    ap.add_argument("--sim", required=True)
    ap.add_argument("cases", nargs="*")
    opts = ap.parse_args()
    opts.unit, opts.sim = os.path.abspath(opts.unit), os.path.abspath(opts.sim)
    cases = [f for n, f in sorted(globals().items()) if n.startswith("test_")]
    if opts.cases:
        cases = [f for f in cases if f.__name__ in opts.cases]
    display = Display()
    failed = 0
    try:
        for case in cases:
            bench = Bench(opts, display)
            start = time.monotonic()
            try:
                case(bench)
                print("ok   %s (%.1fs)" % (case.__name__, time.monotonic() - start), flush=True)
            except Exception:
                failed += 1
                print("FAIL %s" % case.__name__, flush=True)
                traceback.print_exc()
                for u in bench.units:
                    u.kill()
                    out, err = u.proc.communicate()
                    if err:
                        print("talven-unit stderr:\n" + err)
            finally:
                bench.close()
    finally:
        display.stop()
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
