#!/usr/bin/env python3
"""The confirmation dialog of the GTK backend on its own Xvfb display: what it shows,
read through the accessibility bus, and the answer each way of leaving it gives.
Uses the helpers of the window's tests. Runs under dbus-run-session.

usage: confirm_test.py --exe PATH-OF-confirm_dialog --helpers DIR-OF-window_test.py
"""
import argparse
import signal
import sys
import tempfile
import traceback

import pyatspi

SUMMARY = "Upload 2 programs: 1 change, 1 new, 1 unchanged (not sent). 1 row is skipped."
DETAILS = ("Row 5 is skipped: first cell \"12a\" is not a program number 1..999\n"
           "Program 3 (row 2) changes:\n    Comp 1: 10 -> 12\n    Mix time, sec: 30 -> 45\n"
           "New program 7 (row 4): 10,20,30,40,50,60,0,30\n")
# How the user leaves the dialog, and the answer that gives.
CASES = [
    ("Upload pressed", [], ("click", "Upload"), "yes"),
    ("Cancel pressed", [], ("click", "Cancel"), "no"),
    ("Escape", [], ("key", "Escape"), "no"),
    ("Enter without details", ["--no-details"], ("key", "Return"), "no"),
    ("closed", [], ("close", None), "no"),
    ("log-off", [], ("signal", signal.SIGTERM), "no"),
]


def run_case(h, display, exe, name, args, action, answer):
    u = h.Unit(exe, display, tempfile.gettempdir(), *args)
    try:
        check_case(h, display, u, name, args, action, answer)
    finally:
        u.kill()


def check_case(h, display, u, name, args, action, answer):
    dialog = u.top(pyatspi.ROLE_ALERT, "Upload programs")
    labels = [a.name for a in h.descendants(dialog)
              if a.getRole() == pyatspi.ROLE_LABEL and h.showing(a)]
    h.check(SUMMARY in labels, "%s: labels %r" % (name, labels))
    views = [a for a in h.descendants(dialog) if a.getRole() == pyatspi.ROLE_TEXT and h.showing(a)]
    if "--no-details" in args:
        h.check(views == [], "%s: a details area without details" % name)
    else:
        h.check([v.name for v in views] == ["Details"], "%s: %r" % (name, [v.name for v in views]))
        text = views[0].queryText()
        h.check(text.getText(0, -1) == DETAILS, "%s: details %r" % (name, text.getText(0, -1)))
        h.check(not views[0].getState().contains(pyatspi.STATE_EDITABLE), "%s: editable" % name)
    buttons = [a.name for a in h.descendants(dialog)
               if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and h.showing(a)]
    h.check(sorted(buttons) == ["Cancel", "Upload"], "%s: buttons %r" % (name, buttons))
    wid = h.wait_for("the dialog as an X window", lambda: display.x_window("Upload programs"))
    owner = display.x_window("Talven Unit")
    h.check(display.transient_for(wid) == owner, "%s: not transient for its owner" % name)

    kind, what = action
    if kind == "click":
        display.click(u.button(dialog, what))
    elif kind == "signal":
        u.proc.send_signal(what)
    elif kind == "key":
        display.xdotool("windowfocus", "--sync", str(wid))
        display.xdotool("key", what)
    else:
        display.close_window(wid)
    h.check(u.wait() == 0, "%s: exit status" % name)
    h.check(u.out == answer + "\n", "%s: answered %r, not %r" % (name, u.out, answer))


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
    finally:
        display.stop()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
