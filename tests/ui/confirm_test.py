#!/usr/bin/env python3
"""The confirmation dialog of the GTK backend on its own Xvfb display: what it shows,
read through the accessibility bus, and the answer each way of leaving it gives.
Uses the helpers of the window's tests. Runs under tests/support/a11y-session.

usage: confirm_test.py --exe PATH-OF-confirm_dialog --helpers DIR-OF-window_test.py
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import pyatspi

SUMMARY = ("Upload 2 programs: 1 change, 1 new, 1 unchanged (not sent). 1 row is skipped.\n"
           "To device devA on /dev/ttyUSB0.\n"
           "Stays on the device as it is: 40. The workbook does not hold it, and the device "
           "has no delete.\n"
           "The device's programs before the upload are kept in "
           "/h/devA/2027-01-02_122450.xlsx.")
HEADINGS = ["Upload", "Row", "PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5",
            "Comp 6", "Pause", "Mix time, sec", "Note"]
LINES = [["skipped", "5", "", "", "", "", "", "", "", "", "",
          "first cell \"12a\" is not a program number 1..999"],
         ["changed", "2", "3", "10 \u2192 12", "20", "30", "40", "50", "60", "",
          "30 \u2192 45", ""],
         ["new", "4", "7", "10", "20", "30", "40", "50", "60", "", "30", ""],
         ["stays", "", "40", "10", "20", "30", "40", "50", "60", "", "30", ""]]
RESTORE = "Restore of the version of 2027-01-02 12:24"
# The program's arguments, what the user types in the reason field (None: nothing), how
# the user leaves the dialog, and the answer that gives. ("enter", BUTTON): Enter in
# the field, which answers nothing, then BUTTON.
CASES = [
    ("Upload pressed", [], None, ("click", "Upload"), "yes"),
    ("Cancel pressed", [], None, ("click", "Cancel"), "no"),
    ("Escape", [], None, ("key", "Escape"), "no"),
    ("Enter without details", ["--no-details"], None, ("key", "Return"), "no"),
    ("closed", [], None, ("close", None), "no"),
    ("log-off", [], None, ("signal", signal.SIGTERM), "no"),
    ("a reason typed, Upload", [], "new supplier, batch 7", ("click", "Upload"),
     "yes\ntyped: new supplier, batch 7"),
    ("a reason typed without details", ["--no-details"], "R\u00fchrzeit", ("click", "Upload"),
     "yes\ntyped: R\u00fchrzeit"),
    ("a reason typed, Cancel", [], "not kept", ("click", "Cancel"), "no"),
    ("a reason typed, Enter in the field answers nothing", [], "kept", ("enter", "Upload"),
     "yes\ntyped: kept"),
    ("Enter in the empty field answers nothing", [], "", ("enter", "Upload"), "yes"),
    ("a reason typed, Escape in the field", [], "not kept", ("key", "Escape"), "no"),
    ("a first text, Upload", ["--initial", RESTORE], None, ("click", "Upload"),
     "yes\ntyped: " + RESTORE),
    ("a first text, Enter in the field, Cancel", ["--initial", RESTORE], "", ("enter", "Cancel"),
     "no"),
]


def run_case(h, display, exe, name, args, typed, action, answer):
    u = h.Unit(exe, display, tempfile.gettempdir(), *args)
    try:
        check_case(h, display, u, name, args, typed, action, answer)
    finally:
        u.kill()


def check_case(h, display, u, name, args, typed, action, answer):
    dialog = u.top(pyatspi.ROLE_ALERT, "Upload programs")
    labels = [a.name for a in h.descendants(dialog)
              if a.getRole() == pyatspi.ROLE_LABEL and h.showing(a)]
    h.check(SUMMARY in labels, "%s: labels %r" % (name, labels))
    initial = args[args.index("--initial") + 1] if "--initial" in args else ""
    headings, lines, table = h.table_of(dialog)
    if "--no-details" in args:
        h.check(table is None, "%s: a table without lines" % name)
    else:
        h.check(table.name == "Details", "%s: the table is named %r" % (name, table.name))
        h.check(headings == HEADINGS, "%s: headings %r" % (name, headings))
        h.check(lines == LINES, "%s: lines %r" % (name, lines))
    buttons = [a.name for a in h.descendants(dialog)
               if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and h.showing(a)]
    h.check(sorted(buttons) == ["Cancel", "Upload"], "%s: buttons %r" % (name, buttons))
    field = h.reason_field(dialog)
    h.check(field is not None and h.REASON in labels,
            "%s: no field named %r under labels %r" % (name, h.REASON, labels))
    h.check(h.field_text(field) == initial,
            "%s: the field opens with %r" % (name, h.field_text(field)))
    wid = h.wait_for("the dialog as an X window", lambda: display.x_window("Upload programs"))
    owner = display.x_window("Talven Unit")
    h.check(display.transient_for(wid) == owner, "%s: not transient for its owner" % name)
    if typed is not None:
        display.click(field)
        display.xdotool("type", "--delay", "15", typed)
        h.wait_for("the typed text in the field",
                   lambda: h.field_text(field) == initial + typed or None)

    kind, what = action
    if kind == "enter":
        display.xdotool("key", "Return")
        time.sleep(1)
        h.check(u.proc.poll() is None, "%s: Enter in the field answered the question" % name)
        h.check(h.field_text(field) == initial + typed,
                "%s: after Enter the field holds %r" % (name, h.field_text(field)))
        display.click(u.button(dialog, what))
    elif kind == "click":
        display.click(u.button(dialog, what))
    elif kind == "signal":
        u.proc.send_signal(what)
    elif kind == "key" and typed is not None:
        display.xdotool("key", what)  # where the typing left the focus: in the field
    elif kind == "key":
        display.xdotool("windowfocus", "--sync", str(wid))
        display.xdotool("key", what)
    else:
        display.close_window(wid)
    h.check(u.wait() == 0, "%s: exit status" % name)
    h.check(u.out == answer + "\n", "%s: answered %r, not %r" % (name, u.out, answer))


def check_keyboard(h, display, exe):
    """From where the dialog opens Tab reaches the table and the reason field, which
    takes what is typed, and Upload, which Space presses: the question answered with
    the keyboard alone."""
    u = h.Unit(exe, display, tempfile.gettempdir())
    try:
        dialog = u.top(pyatspi.ROLE_ALERT, "Upload programs")
        field = h.wait_for("the reason field", lambda: h.reason_field(dialog))
        _, _, table = h.table_of(dialog, limit=0)
        upload = u.button(dialog, "Upload")
        wid = h.wait_for("the dialog as an X window", lambda: display.x_window("Upload programs"))
        display.xdotool("windowfocus", "--sync", str(wid))

        def focused(acc):
            return acc.getState().contains(pyatspi.STATE_FOCUSED)

        def tab_to(acc):
            for _ in range(8):
                if focused(acc):
                    return True
                display.xdotool("key", "Tab")
                time.sleep(0.2)
            return focused(acc)
        h.check(tab_to(table), "Tab never reaches the table")
        h.check(tab_to(field), "Tab never reaches the reason field")
        display.xdotool("type", "--delay", "15", "by keyboard")
        h.wait_for("the typed text in the field", lambda: h.field_text(field) == "by keyboard" or None)
        h.check(tab_to(upload), "Tab never reaches Upload")
        display.xdotool("key", "space")
        h.check(u.wait() == 0 and u.out == "yes\ntyped: by keyboard\n",
                "keyboard: answered %r" % u.out)
    finally:
        u.kill()


def check_many(h, display, exe):
    """200 changed programs: 200 lines, one per program, in a dialog that fits the
    screen, whose table grows when the dialog is made larger."""
    u = h.Unit(exe, display, tempfile.gettempdir(), "--programs", "200")
    try:
        dialog = u.top(pyatspi.ROLE_ALERT, "Upload programs")
        headings, lines, table = h.table_of(dialog, limit=1)
        rows = table.queryTable().nRows
        first = ["changed", "2", "1"] + ["10 \u2192 12"] * 6 + ["\u2192 Pause", "30 \u2192 45", ""]
        h.check(rows == 200 and lines == [first],
                "200 changes: %d lines, first %r" % (rows, lines))
        d = dialog.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        h.check(d.width <= 1600 and d.height <= 1200 and d.height >= 400,
                "200 changes: the dialog is %dx%d" % (d.width, d.height))
        before = table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        shots = os.environ.get("TU_SCREENSHOTS")
        if shots:
            subprocess.run(["/usr/bin/python3", "-c", SHOT, os.path.join(shots, "confirm-200.png"),
                            str(d.x), str(d.y), str(d.width), str(d.height)],
                           env=display.env, check=False)
        wid = h.wait_for("the dialog as an X window", lambda: display.x_window("Upload programs"))
        display.xdotool("windowsize", "--sync", str(wid), str(d.width + 300), str(d.height + 200))

        def grown():
            e = table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return e.width > before.width and e.height > before.height or None
        h.wait_for("the table to grow with the dialog", grown)
        display.click(u.button(dialog, "Cancel"))
        h.check(u.wait() == 0 and u.out == "no\n", "200 changes: answered %r" % u.out)
    finally:
        u.kill()


# Saves a part of the screen as a PNG file: the path, then x, y, width and height.
SHOT = """import sys, gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
x, y, w, h = (int(v) for v in sys.argv[2:6])
Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h).savev(sys.argv[1], "png", [], [])
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--helpers", required=True)
    opts = ap.parse_args()
    sys.path.insert(0, opts.helpers)
    import window_test as h

    display = h.Display()
    failed = 0
    try:
        for case in CASES:
            try:
                run_case(h, display, opts.exe, *case)
                print("ok   %s" % case[0], flush=True)
            except Exception:
                failed += 1
                print("FAIL %s" % case[0], flush=True)
                traceback.print_exc()
        for name, check in (("the reason field by keyboard", check_keyboard),
                            ("200 changes", check_many)):
            try:
                check(h, display, opts.exe)
                print("ok   %s" % name, flush=True)
            except Exception:
                failed += 1
                print("FAIL %s" % name, flush=True)
                traceback.print_exc()
    finally:
        display.stop()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
