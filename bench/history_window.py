#!/usr/bin/env python3
"""The History window at a plant's scale, on an Xvfb display of its own: a history of
DEVICES x VERSIONS versions (999 programs each) and a journal grown to JOURNAL_MB
megabytes before their lines. Measures the time from the click on History... to the
first device's list of versions, the first opening (each version's programs read) and
the next (kept beside them), while the main window is asked through the accessibility
bus every 100 ms: the slowest answer. Then a backup's box with the History window
open against one with it closed, from Return in the save dialog to the box.

Builds with bench/CMakeLists.txt (history_driver, journal_driver, talven-unit,
talven-sim); runs under tests/support/a11y-session:
  sh tests/support/a11y-session /usr/bin/python3 bench/history_window.py \\
      --bin build-bench [--devices 50] [--versions 200] [--journal-mb 200]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "window"))
import pyatspi  # noqa: E402
from window_test import (Display, Unit, SUGGESTED_NAME_OFF, descendants, showing,  # noqa: E402
                         wait_for)


def versions_shown(h):
    """The number of lines of the History window's table of versions, 0 for none."""
    for a in descendants(h):
        if a.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE) and a.name == "Versions":
            return a.queryTable().nRows
    return 0


def ask_main(u):
    """One question to the main window through the bus, answered by its GUI thread: the
    names of its buttons. The time it took."""
    start = time.monotonic()
    [a.name for a in descendants(u.window()) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    return time.monotonic() - start


def open_history(u, limit=120):
    """Clicks History... and asks the main window every 100 ms until the versions show:
    the time to the list and the slowest answer meanwhile."""
    u.click("History\u2026")
    clicked = time.monotonic()
    slowest = 0.0
    h = None
    while time.monotonic() - clicked < limit:
        slowest = max(slowest, ask_main(u))
        if h is None:
            h = next((w for w in u.app if w is not None and w.getRole() == pyatspi.ROLE_FRAME
                      and w.name == "History" and showing(w)), None)
        if h is not None and versions_shown(h) > 0:
            return time.monotonic() - clicked, slowest, h
        time.sleep(0.1)
    raise AssertionError("no versions after %d s" % limit)


def memory(pid):
    """The process's resident memory now and at its peak."""
    with open("/proc/%d/status" % pid) as f:
        kb = dict(line.split(":", 1) for line in f if line.startswith(("VmRSS", "VmHWM")))
    return "resident %d MiB, peak %d MiB" % (int(kb["VmRSS"].split()[0]) // 1024,
                                             int(kb["VmHWM"].split()[0]) // 1024)


def close_history(u, h):
    u.display.click(u.button(h, "Close"))
    wait_for("the history to close", u.no_top_but_window)


def backup_box(u, t_dir, name):
    """A backup through the save dialog: seconds from Return to its box."""
    u.click("Backup programs")
    u.top(pyatspi.ROLE_FILE_CHOOSER, "Save As")
    wid = wait_for("Save As", lambda: u.display.x_window("Save As"))
    u.display.xdotool("windowfocus", "--sync", str(wid))
    time.sleep(0.3)
    for k in SUGGESTED_NAME_OFF:
        u.display.xdotool("key", "--clearmodifiers", k)
    u.display.xdotool("type", "--delay", "15", os.path.join(t_dir, name))
    time.sleep(0.3)
    u.display.xdotool("key", "Return")
    start = time.monotonic()
    alert = u.top(pyatspi.ROLE_ALERT)
    took = time.monotonic() - start
    u.close_box(alert)
    return took


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="the bench build folder")
    ap.add_argument("--devices", type=int, default=50)
    ap.add_argument("--versions", type=int, default=200)
    ap.add_argument("--journal-mb", type=float, default=200)
    ap.add_argument("--history", help="a folder history_driver made before, used as it is")
    opts = ap.parse_args()
    b = os.path.abspath(opts.bin)
    work = tempfile.mkdtemp(prefix="tu-histbench-")
    history = os.path.abspath(opts.history) if opts.history else os.path.join(work, "history")
    os.makedirs(history, exist_ok=True)
    display = Display()
    sim = None
    u = None
    try:
        made = time.monotonic()
        if opts.history:
            out = "as made before"
        elif opts.journal_mb > 0:
            subprocess.run([os.path.join(b, "journal_driver"), os.path.join(history, "journal.csv"),
                            str(opts.journal_mb)], check=True, stdout=subprocess.DEVNULL)
        if not opts.history:
            out = subprocess.run([os.path.join(b, "history_driver"), history, str(opts.devices),
                                  str(opts.versions)], check=True, capture_output=True,
                                 text=True).stdout.strip()
        size = os.path.getsize(os.path.join(history, "journal.csv")) / 1e6
        print("fixture: %s, journal %.0f MB (%.0f s to make)" % (out, size,
                                                                  time.monotonic() - made))
        link = os.path.join(work, "device")
        sim = subprocess.Popen([os.path.join(b, "talven-sim"), "--link", link, "--programs",
                                "100"], stdout=subprocess.PIPE, text=True)
        sim.stdout.readline()
        os.environ["TALVEN_UNIT_HISTORY"] = history
        u = Unit(os.path.join(b, "talven-unit"), display, work, "-p", link)
        closed = backup_box(u, work, "closed")
        for opening in ("first (programs read)", "next (programs kept)"):
            took, slowest, h = open_history(u)
            print("History\u2026 %s: list after %.2f s; main window's slowest answer %.3f s;"
                  " %s" % (opening, took, slowest, memory(u.proc.pid)))
            if opening.startswith("next"):
                opened = backup_box(u, work, "open")
                print("backup's box: %.2f s after Return with History\u2026 open, %.2f s "
                      "with it closed" % (opened, closed))
            close_history(u, h)
    finally:
        if u is not None:
            u.kill()
        if sim is not None:
            sim.terminate()
            sim.wait()
        display.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
