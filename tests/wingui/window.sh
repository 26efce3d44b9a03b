#!/usr/bin/env bash
# talven-unit.exe under Wine on a virtual X display, used like a user uses it: the
# mouse and the keyboard through xdotool, and what is on the screen read from outside
# by inspect.exe (window rectangles, titles, control texts).
#   window.sh WINDOWS_BUILD_DIR talven-unit.exe inspect.exe window|transfer|search|alive|phases|history|devices
#   window.sh WINDOWS_BUILD_DIR confirm_dialog.exe inspect.exe confirm
# window:   the window at start, resizing, Exit, closing, the keyboard, log-off, a
#           cancelled dialog and an error box.
# transfer: Backup through the save dialog and Upload of that workbook, against
#           talven-sim on COM5 (needs the simulator of the wine_host_sim test).
# search:   Backup without -p: the program finds the device among the serial ports
#           registered in the prefix (needs the simulator too).
# alive:    slow transfers: the window counts and fills its bar while the buttons are
#           away, a backup left alone ends with its box, Stop ends one with no file,
#           closing during an upload asks, then stops after the store in flight, and a
#           log-off stops one without asking.
# phases:   closing the window in each phase of an upload: the quit question's words,
#           and the upload's own question waiting for it; a workbook whose first sheet
#           holds no programs refused.
# history:  History…: the versions with what made each and the journal; Compare with the
#           device stores nothing; Restore… asks with its reason filled in and reads back.
# devices:  two devices found by the search: the chooser names both, Escape chooses none,
#           the one chosen is used and named under the buttons and in the box.
# confirm:  the confirmation dialog of tests/ui/confirm_dialog over its window: what it
#           shows, and the answer each way of leaving it gives.
set -euo pipefail
TU_WIN_BUILD=$1
unit_exe=$(realpath "$2")
inspect_exe=$(realpath "$3")
mode=$4
. "$(dirname "${BASH_SOURCE[0]}")/../wine/common.sh"
# A prefix of each mode's own, so that the modes run beside each other and beside the
# serial ones.
export WINEPREFIX=$TU_WIN_BUILD/wineprefix-gui-$mode
# Wine's own errors (not its fixme notes) go with each program's standard error, so that
# a failure can show them.
export WINEDEBUG=-all,err+all

xvfb_pid=""
app_pid=""
finish() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    cleanup  # simulators, COM links, this prefix's wineserver, the work folder
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap finish EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/probe.last" ]; then
        echo "-- the probe's last run: $(cat "$work/probe.last")" >&2
        [ -s "$work/probe.err" ] && sed 's/^/    /' "$work/probe.err" >&2
    fi
    if [ -n "$app_pid" ]; then
        if kill -0 "$app_pid" 2>/dev/null; then
            echo "-- the program is still running" >&2
        else
            local status=0
            wait "$app_pid" || status=$?
            echo "-- the program has ended, exit status $status" >&2
        fi
    fi
    if [ -s "$work/app.log" ]; then
        echo "-- the program's log (app.log, with Wine's messages for it):" >&2
        sed 's/^/    /' "$work/app.log" >&2
    fi
    local f
    for f in "$work"/wine-*.err; do
        [ -s "$f" ] || continue
        echo "-- Wine's messages of $(basename "$f" .err):" >&2
        sed 's/^/    /' "$f" >&2
    done
    if [ -s "$work/look" ]; then
        echo "-- on the screen at the last look:" >&2
        cat "$work/look" >&2
    fi
    if [ -n "${DISPLAY:-}" ]; then
        xwd -root -silent >"$TU_WIN_BUILD/wingui-failure.xwd" 2>/dev/null &&
            echo "-- the screen now: $TU_WIN_BUILD/wingui-failure.xwd" >&2
    fi
    exit 1
}

# A display of our own: Xvfb picks a free number and writes it to the descriptor.
start_display() {
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" \
        2>"$work/xvfb.log" </dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$(head -n1 "$work/display")
}

prepare_prefix() {
    wine_boot
    # A persistent server, and the prefix's background processes (services.exe,
    # explorer.exe, ...) started by wineboot before the first test program, as
    # scripts/wine-run does: otherwise the program and the probe, started together, are
    # the first two processes of the session and race to start them.
    local status=0
    wine_logged wineserver wineserver -p >/dev/null || status=$?
    if [ "$status" -eq 0 ]; then
        wine_logged wineboot timeout 120 wine wineboot >/dev/null ||
            fail "wineboot did not start the prefix's background processes"
    fi
    fake_ports_clear
}

# probe SECONDS ARGS...: inspect.exe ARGS, ended after SECONDS; its output on standard
# output. Its standard error (Wine's messages with it) goes to $work/probe.err, and what
# was asked and how it ended to $work/probe.last, which fail() shows.
probe() {
    local limit=$1 status=0
    shift
    timeout "$limit" wine "$inspect_exe" "$@" </dev/null 2>"$work/probe.err" || status=$?
    local how="exit status $status"
    [ "$status" -ne 124 ] || how="ended after ${limit}s by the harness's time limit"
    printf 'inspect.exe %s: %s\n' "$*" "$how" >"$work/probe.last"
    return "$status"
}

# wine_logged NAME COMMAND...: a Wine command of the harness's own (reg, wineserver),
# its standard error kept in $work/wine-NAME.err for fail().
wine_logged() {
    local name=$1
    shift
    "$@" </dev/null 2>"$work/wine-$name.err"
}

# start [ARGS...]: the program, in the work folder (the dialogs start in ".").
start() {
    # The dialogs start in the folder last used: the work folder, as the program's own
    # state says it (else they would start in Documents, which Wine may map to the
    # user's own).
    local state=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/talven-unit
    mkdir -p "$state"
    printf '%s\n' "$(winpath "$work")" >"$state/last-folder.txt"
    (cd "$work" && exec timeout 180 wine "$unit_exe" "$@") </dev/null >"$work/app.log" 2>&1 &
    app_pid=$!
    look "Talven Unit"
}

# expect_end WHAT [STATUS]: the program ends by itself within 20 s, with exit status
# STATUS (0 unless given).
expect_end() {
    local what=$1 want=${2:-0}
    for _ in $(seq 200); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "$what: the program is still running"
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq "$want" ] || fail "$what: exit status $status"
    echo "ok: $what"
}

# look TEXT: waits until a window shows TEXT (title or control text) and keeps what
# is on the screen in $work/look.
look() {
    probe 90 "$1" 30 >"$work/look.new" || fail "nothing shows \"$1\""
    mv "$work/look.new" "$work/look"
    tr -d '\r' <"$work/look" >"$work/look.tmp" && mv "$work/look.tmp" "$work/look"
}

# find_line KIND FIRST TEXT: the first line of KIND whose fields from FIRST on, joined
# by spaces, are TEXT: a window by its title, a control by its text.
find_line() {
    awk -v kind="$1" -v first="$2" -v t="$3" '$1 == kind {
        s = ""
        for (i = first; i <= NF; i++) s = s (i > first ? " " : "") $i
        if (s == t) { print; exit }
    }' "$work/look"
}
window_line() { find_line window 12 "$1"; }
control_line() { find_line control 7 "$1"; }

# click_middle CONTROL-LINE: a left click in the middle of that control. Wine may drop
# a press that comes together with the move onto a window that was just reactivated,
# so the pointer rests first.
click_middle() {
    read -r _ _ l t r b _ <<<"$1"
    xdotool mousemove --sync $(((l + r) / 2)) $(((t + b) / 2))
    sleep 0.3
    xdotool click 1
}

# click TEXT: a left click on the control showing TEXT.
click() {
    local line
    line=$(control_line "$1")
    [ -n "$line" ] || fail "no control \"$1\" to click"
    click_middle "$line"
}

# confirm_upload SUMMARY: the upload's question shows SUMMARY (a pattern, as look takes
# it: a trailing * matches any end); Upload is pressed, again when Wine dropped the click.
confirm_upload() {
    look "$1"
    local try
    for try in 1 2 3; do
        click "Upload"
        sleep 1
        probe 30 "$1" 1 >/dev/null || return 0
        echo "note: the question is still there after click $try on \"Upload\"; clicking again"
    done
    fail "the upload's question did not take Upload"
}

# click_exit WHAT: a click on "Exit", made again (twice at most) when Wine dropped it
# and the program is still there after five seconds; then as expect_end.
click_exit() {
    local try
    for try in 1 2 3; do
        click "Exit"
        for _ in $(seq 50); do
            kill -0 "$app_pid" 2>/dev/null || break 2
            sleep 0.1
        done
        echo "note: still running after click $try on \"Exit\"; clicking again"
    done
    expect_end "$1"
}

# click_look TEXT WANT: a click on the control showing TEXT, then look for WANT. Wine
# now and then drops a click on a window that was just reactivated, so when WANT does
# not show within ten seconds the click is made again (twice at most).
click_look() {
    local try
    for try in 1 2 3; do
        click "$1"
        if probe 60 "$2" 10 >"$work/look.new"; then
            mv "$work/look.new" "$work/look"
            tr -d '\r' <"$work/look" >"$work/look.tmp" && mv "$work/look.tmp" "$work/look"
            return 0
        fi
        echo "note: no \"$2\" after click $try on \"$1\"; clicking again"
    done
    fail "nothing shows \"$2\""
}

# type_name NAME: the file name into a file dialog's name field, then Enter.
type_name() {
    local line
    line=$(awk '$1 == "control" && $2 == "Edit" { print; exit }' "$work/look")
    [ -n "$line" ] || fail "the dialog has no name field"
    click_middle "$line"
    # The save dialog suggests a name (the device and the day): the name typed replaces it.
    xdotool key End shift+Home
    xdotool type --delay 20 "$1"
    xdotool key Return
}

check_main_window() {
    local what=$1 cw=$2 ch=$3
    local line
    line=$(window_line "Talven Unit")
    [ -n "$line" ] || fail "$what: no window titled \"Talven Unit\""
    read -r _ _ _ _ _ cx cy w h bar items _ <<<"$line"
    [ "$w" -eq "$cw" ] && [ "$h" -eq "$ch" ] || fail "$what: content area ${w}x$h, not ${cw}x$ch"
    [ "$bar" -eq 1 ] && [ "$items" -le 0 ] || fail "$what: menu bar $bar with $items items"

    # The four buttons, top to bottom, of equal height, the full width between the
    # margins, with equal gaps and the window's margin all round.
    local texts=() tops=() bottoms=() lefts=() rights=()
    while read -r _ _ l t r b text; do
        texts+=("$text") lefts+=("$l") tops+=("$t") rights+=("$r") bottoms+=("$b")
    done < <(awk '$1 == "control" && $2 == "Button"' "$work/look")
    [ "${texts[*]}" = "Upload programs Backup programs History… Exit" ] ||
        fail "$what: buttons \"${texts[*]}\""
    local height=$((bottoms[0] - tops[0])) gap=$((tops[1] - bottoms[0]))
    local mx=$((lefts[0] - cx)) my=$((tops[0] - cy))
    local i
    for i in 0 1 2 3; do
        [ $((bottoms[i] - tops[i])) -eq "$height" ] || fail "$what: button $i is not $height high"
        [ "${lefts[i]}" -eq "${lefts[0]}" ] && [ "${rights[i]}" -eq "${rights[0]}" ] ||
            fail "$what: button $i does not line up"
    done
    [ $((tops[2] - bottoms[1])) -eq "$gap" ] && [ $((tops[3] - bottoms[2])) -eq "$gap" ] &&
        [ "$gap" -gt 0 ] || fail "$what: uneven gaps"
    [ "$mx" -gt 0 ] && [ $((cx + w - rights[0])) -eq "$mx" ] || fail "$what: side margins"
    # Under the buttons the device line, one padding below the last, then the margin.
    local line_top line_bottom
    read -r _ _ _ line_top _ line_bottom _ < <(device_line_control)
    [ -n "$line_top" ] || fail "$what: no device line under the buttons"
    [ "$line_top" -ge "${bottoms[3]}" ] || fail "$what: the device line is not under the buttons"
    local bottom=$((cy + h - line_bottom))
    # Equal heights may leave up to three pixels below the last button.
    [ "$my" -gt 0 ] && [ "$bottom" -ge "$my" ] && [ "$bottom" -le $((my + 3)) ] ||
        fail "$what: top margin $my, bottom margin $bottom"
    echo "ok: $what (buttons ${height}px high, ${gap}px apart, margins ${mx}x$my)"
}

# device_line_control: the control line of the main window's device line.
device_line_control() {
    awk '$1 == "control" && $2 == "Static" {
        s = ""
        for (i = 7; i <= NF; i++) s = s (i > 7 ? " " : "") $i
        if (s == "No device chosen yet" || index(s, "Device ") == 1) { print; exit }
    }' "$work/look"
}

# box_names DEVICE: the box on the screen names DEVICE ("Device COM5 on COM5.") on a
# line of its own.
box_names() {
    grep -qx "$1" "$work/look" || fail "the box does not name the device \"$1\""
}

# owned_by_main TITLE: the window TITLE belongs to the main window.
owned_by_main() {
    local owner
    owner=$(probe 60 --owner "$1" | tr -d '\r')
    [ "$owner" = "Talven Unit" ] || fail "\"$1\" is owned by \"$owner\", not the main window"
}

# The boxes the program shows are the only top-level windows besides the main one.
expect_no_box() {
    local what=$1
    sleep 1
    look "Talven Unit"
    [ "$(grep -c '^window' "$work/look")" -eq 1 ] || fail "$what: a box or dialog is open"
}

window_tests() {
    start
    xdotool search --name '^Talven Unit$' >/dev/null || fail "no X window named \"Talven Unit\""
    check_main_window "window at start" 320 160

    # The buttons follow the window's size.
    xdotool windowsize "$(xdotool search --name '^Talven Unit$' | head -n1)" 480 300
    sleep 1
    look "Talven Unit"
    local line
    line=$(window_line "Talven Unit")
    read -r _ _ _ _ _ _ _ w h _ <<<"$line"
    check_main_window "resized window" "$w" "$h"
    [ "$w" -gt 320 ] && [ "$h" -gt 160 ] || fail "the window did not grow (${w}x$h)"
    click_exit "Exit"

    start
    xdotool windowfocus --sync "$(xdotool search --name '^Talven Unit$' | head -n1)"
    xdotool key alt+F4
    expect_end "closing the window (Alt+F4)"

    start
    local answers
    answers=$(probe 60 --end-session "Talven Unit" | tr -d '\r')
    [ -n "$answers" ] && ! grep -q FALSE <<<"$answers" || fail "log-off refused: $answers"
    expect_end "log-off"

    # A cancelled dialog shows nothing; an upload that fails shows the error box with
    # its heading, and the window goes on.
    echo "not a workbook" >"$work/notes.txt"
    start -p COM42
    # Alt and the underlined letter press a button.
    xdotool windowfocus --sync "$(xdotool search --name '^Talven Unit$' | head -n1)"
    sleep 0.3
    xdotool key alt+b
    look "Save As"
    [ -n "$(window_line "Save As")" ] || fail "the save dialog is not titled \"Save As\""
    owned_by_main "Save As"
    click "Cancel"
    expect_no_box "cancelled backup"
    click_look "Upload programs" "Open"
    [ -n "$(window_line "Open")" ] || fail "the open dialog is not titled \"Open\""
    owned_by_main "Open"
    type_name "notes.txt"
    look "Program uploading error"
    [ "$(grep -c '^window .* Talven Unit$' "$work/look")" -eq 2 ] ||
        fail "the error box is not titled as the window is"
    owned_by_main "Talven Unit"
    echo "ok: the dialogs and the box belong to the main window"
    [ -n "$(control_line "OK")" ] || fail "the error box has no OK button"
    click "OK"
    expect_no_box "after the error box"
    click_exit "Exit after an upload error"

    # A malformed command line: its complaint in an error box at start, no window,
    # and status 2.
    (cd "$work" && exec timeout 180 wine "$unit_exe" --port COM5) </dev/null >"$work/app.log" 2>&1 &
    app_pid=$!
    look "flag provided but not defined: -port"
    [ -z "$(window_line "Talven Unit")" ] || fail "the window shows beside the complaint"
    grep -q "talven-unit.exe --help shows the usage." "$work/look" ||
        fail "the box does not point to --help"
    ! grep -q "serial port" "$work/look" || fail "the box holds the whole usage"
    click "OK"
    expect_end "a malformed command line in a box" 2
    # -h: the usage in a box, naming COM ports.
    (cd "$work" && exec timeout 180 wine "$unit_exe" -h) </dev/null >"$work/app.log" 2>&1 &
    app_pid=$!
    look "Usage of *"
    grep -q "serial port (COM3, etc)" "$work/look" || fail "the usage does not name COM ports"
    click "OK"
    expect_end "the usage in a box" 0

    # The keyboard: focus starts on the first button, Tab moves down, Space presses.
    start
    xdotool windowfocus --sync "$(xdotool search --name '^Talven Unit$' | head -n1)"
    xdotool key Tab Tab Tab space
    expect_end "Tab, Tab, Tab, Space on Exit"

    # At 144 DPI (150 %) everything is half as big again, the content area too: the
    # window counts its 320 x 160 in 96-DPI units, as its font and margins do.
    set_dpi 144
    start
    check_main_window "window at 144 DPI" 480 240
    local wl wt wr wb
    read -r _ wl wt wr wb _ <<<"$(window_line "Talven Unit")"
    screenshot window-windows-144dpi "$wl" "$wt" "$wr" "$wb"
    click_exit "Exit at 144 DPI"
    set_dpi 96
    start
    read -r _ wl wt wr wb _ <<<"$(window_line "Talven Unit")"
    screenshot window-windows-96dpi "$wl" "$wt" "$wr" "$wb"
    screenshot window-windows "$wl" "$wt" "$wr" "$wb"
    click_exit "Exit at 96 DPI"
}

# set_dpi N: the prefix's screen resolution, for the programs started from now on.
set_dpi() {
    wine_logged reg-add wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
        /d "$1" /f >/dev/null || fail "cannot set LogPixels"
}

# screenshot NAME [LEFT TOP RIGHT BOTTOM]: the screen, or that part of it, as
# $TU_SCREENSHOTS/NAME.png when that folder is given.
screenshot() {
    [ -n "${TU_SCREENSHOTS:-}" ] || return 0
    /usr/bin/python3 - "$TU_SCREENSHOTS/$1.png" "${@:2}" <<'PY' || echo "note: no screenshot $1"
import sys, gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
x, y, r, b = (int(v) for v in sys.argv[2:6]) if len(sys.argv) > 5 else (0, 0, root.get_width(), root.get_height())
Gdk.pixbuf_get_from_window(root, x, y, r - x, b - y).savev(sys.argv[1], "png", [], [])
PY
}

# dark_pixels L T R B: how many pixels of that area of the screen are dark (text).
dark_pixels() {
    /usr/bin/python3 - "$@" <<'PY'
import sys, gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
x, y, r, b = (int(v) for v in sys.argv[1:5])
p = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, r - x, b - y)
data, n, stride = p.get_pixels(), p.get_n_channels(), p.get_rowstride()
print(sum(1 for j in range(p.get_height()) for i in range(p.get_width())
          if sum(data[j * stride + i * n + k] for k in range(3)) < 3 * 100))
PY
}

transfer_tests() {
    [ -x "$sim_exe" ] || fail "no simulator at $sim_exe"
    start_sim COM5 --log "$work/device.log"
    # The history and journal of these transfers in a folder of their own.
    TALVEN_UNIT_HISTORY=$(winpath "$work/history") start -p COM5

    # A name without extension is completed with ".xlsx".
    click_look "Backup programs" "Save As"
    type_name "progs"
    local saved
    saved="Programs seved to $(winpath "$work/progs.xlsx")"
    look "$saved*"
    grep -q "^control .* $(sed 's/[\\.]/\\&/g' <<<"$saved")\$" "$work/look" ||
        fail "the backup box does not say \"$saved\" on its first line"
    box_names "Device COM5 on COM5."
    [ -f "$work/progs.xlsx" ] || fail "no workbook written"
    click "OK"
    expect_no_box "after the backup box"
    echo "ok: backup through the save dialog"

    click_look "Upload programs" "Open"
    type_name "progs.xlsx"
    # The operator says why in the question's field; the journal keeps it.
    local reason="Weekly check, batch 12"
    look "The device already holds exactly these *"
    # The question names the port it uploads to (a port without a serial number names
    # the device too) and where the device's programs before it are kept.
    grep -qx "To the device on COM5." "$work/look" &&
        grep -q "^The device's programs before the upload are kept in .*\.xlsx\.$" "$work/look" ||
        fail "the question names neither the port nor the safety copy"
    # Enter in the field answers nothing: the reason typed stays for Upload.
    click_middle "$(reason_field)"
    xdotool type --delay 20 "$reason"
    look "$reason"
    xdotool key Return
    sleep 1
    look "$reason"
    [ "$(reason_field | cut -d' ' -f7-)" = "$reason" ] || fail "Enter in the field answered the question"
    confirm_upload "The device already holds exactly these *"
    look "Program uploading done*"
    grep -q "programs stored, .* unchanged, 0 rows skipped." "$work/look" ||
        fail "the done box does not count what the upload did"
    # No heading: the box's only text is its body.
    local texts
    texts=$(awk '$1 == "control" && $2 == "Static" && NF > 6' "$work/look" |
        grep -vxF -e "$(device_line_control)")
    [ "$(wc -l <<<"$texts")" -eq 1 ] || fail "the done box shows more than its body: $texts"
    click "OK"
    expect_no_box "after the upload box"
    local rows stores
    rows=$(python3 -c 'import sys, zipfile, re
x = zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet1.xml").decode()
print(len(re.findall(r"<row[ >]", x)) - 1)' "$work/progs.xlsx")
    # The device holds every program already: none is sent.
    stores=$(grep -c '^P,' "$work/device.log" || true)
    [ "$rows" -gt 0 ] && [ "$stores" -eq 0 ] ||
        fail "$rows programs backed up, $stores stored by the upload"
    echo "ok: upload of $rows programs through the open dialog, none sent"
    # The journal's lines of the two: the port's folder, the workbook, the read-back.
    local journal
    journal=$(python3 -c 'import csv, sys
for l in csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")):
    print(l["action"], l["device"], l["port"], l["workbook"], l["outcome"], l["check"] or "-",
          l["reason"] or "-")' \
        "$work/history/journal.csv") || fail "no journal in $work/history"
    [ "$journal" = "backup COM5 COM5 $(winpath "$work/progs.xlsx") done - -
upload COM5 COM5 $(winpath "$work/progs.xlsx") done equal $reason" ] || fail "the journal: $journal"
    ls "$work/history/COM5_"/*.xlsx >/dev/null || fail "no versions in the port's folder"
    echo "ok: the journal's lines of the backup and the upload"
    click_exit "Exit after the transfers"

    # A device that keeps other values than it acknowledges: Cancel stores nothing;
    # Upload stores, and the read-back says which programs differ.
    # An empty device: every program is new, so every one is stored. The workbook is a
    # backup of COM5's device: the question says so first.
    start_sim COM8 --empty --misstore --log "$work/misstore.log"
    start -p COM8
    click_look "Upload programs" "Open"
    type_name "progs.xlsx"
    local other="This workbook is a backup of device COM5, taken *"
    look "$other"
    grep -q "This workbook is a backup of device COM5, taken [0-9: -]*; you are uploading to COM8\.$" \
        "$work/look" || fail "the question does not name the other device first"
    grep -qx "Upload 5 programs: 0 changes, 5 new, 0 unchanged." "$work/look" ||
        fail "the question's summary is not under the other device's line"
    echo "ok: a backup of another device is named first in the upload's question"
    [ -n "$(reason_field)" ] || fail "the upload's question has no field \"Reason (optional)\""
    click "Cancel"
    expect_no_box "after Cancel"
    [ "$(cat "$work/misstore.log")" = "P" ] || fail "Cancel: the device got more than the listing"
    echo "ok: Cancel on the upload's question stores nothing"
    look "Upload programs"  # the buttons are back once the port has closed
    click_look "Upload programs" "Open"
    type_name "progs.xlsx"
    confirm_upload "$other"
    look "Every program was stored, but the device does not hold what was stored for *"
    [ -n "$(control_line "OK")" ] || fail "the read-back's box has no OK button"
    click "OK"
    expect_no_box "after the read-back's box"
    echo "ok: the read-back names what the device does not hold"
    click_exit "Exit after the read-back"

    # Stop after some stores, and a device that refuses the third program: the journal
    # has the begun line, the end's line with what was stored, and field lines for the
    # programs the device acknowledged, and no other.
    local count
    for count in 5 30; do
        /usr/bin/python3 -c 'import sys, openpyxl
wb = openpyxl.Workbook()
for i in range(1, int(sys.argv[2]) + 1):
    wb.active.append([str(i), "7", "0", "0", "0", "0", "0", "", "30"])
wb.save(sys.argv[1])' "$work/progs$count.xlsx" "$count"
    done
    local summary='import csv, sys
lines = list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")))[int(sys.argv[2]):]
print(" ".join(l["outcome"] + ":" + l["stored"] for l in lines[:2]),
      " ".join(sorted({l["program"] for l in lines[2:]}, key=int)), "|", lines[1]["error"])'
    start_sim COM9 --line-delay 300 --log "$work/stopped.log"
    TALVEN_UNIT_HISTORY=$(winpath "$work/history5") start -p COM9
    click_look "Upload programs" "Open"
    type_name "progs30.xlsx"
    confirm_upload "Upload 30 programs: *"
    for _ in $(seq 200); do
        [ "$(grep -c '^P,' "$work/stopped.log" || true)" -ge 2 ] && break
        sleep 0.1
    done
    click "Stop"
    look "Upload stopped after*"
    local n programs
    n=$(grep -c '^P,' "$work/stopped.log" || true)
    [ "$(count_in "Upload stopped after ")" = "$n" ] || fail "the stop's box: $n stored"
    click "OK"
    programs=$(seq -s ' ' 1 "$n")
    journal=$(python3 -c "$summary" "$work/history5/journal.csv" 0) || fail "no journal"
    [ "$journal" = "begun:30 stopped:$n $programs | " ] || fail "the stop's journal: $journal"
    echo "ok: Stop after $n stores: the journal's field lines are of programs $programs"
    click_exit "Exit after the stop"

    local before
    before=$(python3 -c 'import csv, sys
print(len(list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")))))' \
        "$work/history5/journal.csv")
    start_sim COM10 --refuse "3:ERR MEMORY FULL"
    TALVEN_UNIT_HISTORY=$(winpath "$work/history5") start -p COM10
    click_look "Upload programs" "Open"
    type_name "progs5.xlsx"
    confirm_upload "Upload 5 programs: *"
    look "The device refused program 3 (row 3): ERR MEMORY FULL*"
    grep -q "2 of 5 programs were stored before this." "$work/look" ||
        fail "the refusal's box does not say what was stored"
    click "OK"
    journal=$(python3 -c "$summary" "$work/history5/journal.csv" "$before") || fail "no journal"
    [ "$journal" = "begun:5 failed:2 1 2 | The device refused program 3 (row 3): ERR MEMORY FULL" ] ||
        fail "the refusal's journal: $journal"
    echo "ok: a refusal names the program and its row"
    click_exit "Exit after the refusal"
}

search_tests() {
    [ -x "$sim_exe" ] || fail "no simulator at $sim_exe"
    start_sim COM5 --log "$work/device.log"
    start_sim COM6 --log "$work/acpi.log"
    fake_ports 'COM5=USB\VID_1A86&PID_7523\5&2C4D6E8F&0&2' 'COM6=ACPI\PNP0501\1'
    start

    click_look "Backup programs" "Save As"
    type_name "found"
    look "Programs seved to $(winpath "$work/found.xlsx")*"
    # An adapter without a serial number: by its place and this computer.
    box_names "Device @.*-COM5 on COM5\."
    [ -f "$work/found.xlsx" ] || fail "no workbook written"
    click "OK"
    expect_no_box "after the backup box"
    grep -q '^HELLO$' "$work/device.log" || fail "the device on COM5 was not asked"
    [ ! -s "$work/acpi.log" ] || fail "the port that is not USB received: $(cat "$work/acpi.log")"
    echo "ok: backup without -p finds the device on COM5"
    click_exit "Exit after the backup"
}

# count_in TEXT-PREFIX: the number after the prefix in the control showing it.
count_in() {
    awk -v p="$1" '$1 == "control" {
        s = ""
        for (i = 7; i <= NF; i++) s = s (i > 7 ? " " : "") $i
        if (index(s, p) == 1) { print substr(s, length(p) + 1); exit }
    }' "$work/look" | awk '{ print $1 }'
}

# bar_position: the progress bar's position, or "marquee".
bar_position() {
    awk '$1 == "control" && $2 == "msctls_progress32" { print ($7 == "marquee" ? "marquee" : $8); exit }' "$work/look"
}

# only_stop WHAT: while a transfer runs, Stop is the only button showing.
only_stop() {
    local buttons
    buttons=$(awk '$1 == "control" && $2 == "Button" { for (i = 7; i <= NF; i++) printf "%s%s", $i, (i < NF ? " " : "\n") }' "$work/look")
    [ "$buttons" = "Stop" ] || fail "$1: buttons showing: $buttons"
}

alive_tests() {
    [ -x "$sim_exe" ] || fail "no simulator at $sim_exe"
    start_sim COM6 --programs 150 --line-delay 120
    start -p COM6

    click_look "Backup programs" "Save As"
    type_name "slow"
    look "Stop"
    only_stop "backup"
    local first second
    first=$(count_in "Programs received: ")
    sleep 1
    look "Stop"
    second=$(count_in "Programs received: ")
    [ -n "$first" ] && [ -n "$second" ] && [ "$second" -gt "$first" ] ||
        fail "the count does not rise: \"$first\" then \"$second\""
    [ "$(bar_position)" = "marquee" ] || fail "the bar is not indeterminate: $(bar_position)"
    # The device line is drawn while the transfer runs: its text's pixels are on the screen.
    local line
    line=$(device_line_control)
    [ -n "$line" ] || fail "no device line during the backup"
    read -r _ _ l t r b _ <<<"$line"
    [ "$(dark_pixels "$l" "$t" "$r" "$b")" -gt 20 ] ||
        fail "the device line is blank on the screen during the backup: $line"
    echo "ok: the device line is drawn during the transfer"
    read -r _ l t r b _ <<<"$(window_line "Talven Unit")"
    screenshot window-windows-transfer "$l" "$t" "$r" "$b"

    # In a large window the status line stays right above its bar.
    local l t r b
    read -r _ l t r b _ <<<"$(window_line "Talven Unit")"
    probe 60 --resize "Talven Unit" 900 700 || fail "no window to resize"
    sleep 0.5
    look "Stop"
    local label bar_top
    # (The device line is above it.)
    label=$(awk '$1 == "control" && $2 == "Static" && $7 != "Device" { print $4, $6; exit }' \
        "$work/look")
    bar_top=$(awk '$1 == "control" && $2 == "msctls_progress32" { print $4; exit }' "$work/look")
    read -r label_top label_bottom <<<"$label"
    [ -n "$label_top" ] && [ -n "$bar_top" ] || fail "no status line or bar in the large window"
    [ $((label_bottom - label_top)) -lt 40 ] && [ $((bar_top - label_bottom)) -lt 20 ] ||
        fail "the status line ($label_top..$label_bottom) is not above its bar ($bar_top)"
    probe 60 --resize "Talven Unit" $((r - l)) $((b - t))
    echo "ok: the status line stays above its bar in a large window"
    look "Programs seved to $(winpath "$work/slow.xlsx")*"
    click "OK"
    expect_no_box "after the slow backup"
    check_main_window "at rest after a transfer" 320 160
    echo "ok: a slow backup counts while it runs and ends with its box"

    click_look "Backup programs" "Save As"
    type_name "stopped"
    look "Stop"
    click "Stop"
    # The device finishes its listing first (several seconds here); the window says so.
    look "Stopping*"
    look "Backup stopped: no workbook was saved.*"
    click "OK"
    expect_no_box "after the stop's box"
    [ ! -e "$work/stopped.xlsx" ] || fail "a stopped backup wrote its file"
    echo "ok: Stop ends a backup with its box and no file"

    # The next backup right after gets every program, none of the stopped listing's rest.
    click_look "Backup programs" "Save As"
    type_name "again"
    look "Programs seved to $(winpath "$work/again.xlsx")*"
    click "OK"
    local rows
    # openpyxl is Debian's: the system's Python.
    rows=$(/usr/bin/python3 -c 'import openpyxl, sys
print(len(list(openpyxl.load_workbook(sys.argv[1]).worksheets[0].values)))' "$work/again.xlsx")
    [ "$rows" = "151" ] || fail "the backup after Stop has $rows rows, not the header and 150"
    echo "ok: a backup right after a stopped one saves every program"

    # From the keyboard: with the buttons away Stop has the focus, and Escape presses it.
    click_look "Backup programs" "Save As"
    type_name "escaped"
    look "Stop"
    xdotool windowfocus --sync "$(xdotool search --name '^Talven Unit$' | head -n1)"
    sleep 0.3
    xdotool key Escape
    look "Stopping*"
    look "Backup stopped: no workbook was saved.*"
    click "OK"
    expect_no_box "after Escape"
    [ ! -e "$work/escaped.xlsx" ] || fail "a backup stopped by Escape wrote its file"
    echo "ok: Escape stops a transfer"
    click_exit "Exit after Stop"

    /usr/bin/python3 -c 'import sys, openpyxl
wb = openpyxl.Workbook()
for i in range(1, 81): wb.active.append([str(i), "1", "2", "3", "4", "5", "6", "", "30"])
wb.save(sys.argv[1])' "$work/eighty.xlsx"
    start_sim COM7 --empty --line-delay 300 --log "$work/stores.log"
    start -p COM7
    click_look "Upload programs" "Open"
    type_name "eighty.xlsx"
    confirm_upload "Upload 80 programs: 0 changes, 80 new, 0 unchanged.*"
    look "Stop"
    only_stop "upload"
    local p1 p2
    p1=$(bar_position)
    sleep 1.5
    look "Stop"
    p2=$(bar_position)
    [ "$p1" != marquee ] && [ "$p2" != marquee ] && [ "$p2" -gt "$p1" ] ||
        fail "the bar does not rise: $p1 then $p2"
    xdotool windowfocus --sync "$(xdotool search --name '^Talven Unit$' | head -n1)"
    xdotool key alt+F4
    look "Stop the upload and quit?"
    # Enter gives the question's default answer, No: the upload goes on.
    xdotool key Return
    sleep 1
    look "Stop"
    ! grep -q "Stop the upload and quit?" "$work/look" || fail "Enter did not answer the question"
    local s1 s2
    s1=$(grep -c '^P,' "$work/stores.log" || true)
    sleep 1.5
    s2=$(grep -c '^P,' "$work/stores.log" || true)
    [ "$s2" -gt "$s1" ] || fail "Enter stopped the upload ($s1 stores, then $s2)"
    echo "ok: Enter on the quit question answers No"
    xdotool windowfocus --sync "$(xdotool search --name '^Talven Unit$' | head -n1)"
    xdotool key alt+F4
    look "Stop the upload and quit?"
    answer_question Yes "Upload stopped after*"
    local stored said
    stored=$(grep -c '^P,' "$work/stores.log" || true)
    said=$(count_in "Upload stopped after ")
    [ "$said" = "$stored" ] && [ "$stored" -gt 0 ] && [ "$stored" -lt 80 ] ||
        fail "the box says $said stored, the device got $stored"
    click "OK"
    expect_end "closing during an upload"
    [ "$(grep -c '^P,' "$work/stores.log" || true)" -eq "$stored" ] || fail "stores after the box"
    echo "ok: closing during an upload asks, then stops after $stored of 80"

    # Log-off during an upload: no question; the store in flight ends, then the run. An
    # empty device again, so that the upload has all 80 to send.
    start_sim COM12 --empty --line-delay 300 --log "$work/stores12.log"
    start -p COM12
    click_look "Upload programs" "Open"
    type_name "eighty.xlsx"
    confirm_upload "Upload 80 programs: *"
    look "Stop"
    local answers
    answers=$(probe 60 --end-session "Talven Unit" | tr -d '\r')
    [ -n "$answers" ] && ! grep -q FALSE <<<"$answers" || fail "log-off refused: $answers"
    expect_end "log-off during an upload"
    [ "$(tail -c 1 "$work/stores12.log" | od -An -c | tr -d ' ')" = '\n' ] ||
        fail "the last store request was cut"
    echo "ok: log-off during an upload stops it after the store in flight"
}

# answer_question TEXT WANT: presses the open question's button TEXT ("Yes", "No"), then
# looks for WANT; once more when Wine dropped the click on a box that has just come up.
answer_question() {
    local line try
    line=$(control_line "$1")
    [ -n "$line" ] || line=$(control_line "&$1")
    [ -n "$line" ] || fail "the question has no $1 button"
    for try in 1 2 3; do
        click_middle "$line"
        if probe 60 "$2" 10 >"$work/look.new"; then
            break
        fi
        echo "note: no \"$2\" after click $try on $1; clicking again"
    done
    look "$2"
}

# close_main: Alt+F4 on the main window.
close_main() {
    xdotool windowfocus --sync "$(xdotool search --name '^Talven Unit$' | head -n1)"
    sleep 0.3
    xdotool key alt+F4
}

# phase_tests: closing the window in each phase of an upload. While the device is read
# the quit question says nothing is stored; the upload's own question waits until it is
# answered, and never comes after Yes; during the read-back it says every program is
# stored.
phase_tests() {
    [ -x "$sim_exe" ] || fail "no simulator at $sim_exe"
    /usr/bin/python3 -c 'import sys, openpyxl
wb = openpyxl.Workbook()
for i in range(1, 31): wb.active.append([str(i), "1", "2", "3", "4", "5", "6", "", "9999"])
wb.save(sys.argv[1])' "$work/thirty.xlsx"
    local answer port=9
    for answer in No Yes; do
        start_sim COM$port --programs 30 --line-delay 150 --log "$work/phases$port.log"
        start -p COM$port
        click_look "Upload programs" "Open"
        type_name "thirty.xlsx"
        look "Reading the device's programs*"
        close_main
        look "Stop the upload and quit?"
        grep -q "Nothing is stored: the device keeps its programs as they are." "$work/look" ||
            fail "the question while the device is read does not say that nothing is stored"
        # The listing ends meanwhile (30 lines, 150 ms each): the upload would ask now.
        sleep 7
        look "Stop the upload and quit?"
        ! grep -q "Upload 30 programs" "$work/look" ||
            fail "the upload's question shows over the quit question"
        if [ "$answer" = Yes ]; then
            answer_question Yes "Upload stopped after 0 of 30 programs.*"
            click "OK"
            expect_end "Yes while the device is read"
            [ "$(grep -c '^P,' "$work/phases$port.log" || true)" -eq 0 ] ||
                fail "a program was stored after Yes"
            echo "ok: Yes while the device is read stores nothing, and the upload asks nothing"
        else
            answer_question No "Upload 30 programs: *"
            echo "ok: the upload's question comes after No"
            confirm_upload "Upload 30 programs: *"
            look "Checking the device*"
            close_main
            look "Stop checking the device and quit?"
            grep -q "Every program is stored; the check of the device is not finished." \
                "$work/look" || fail "the question during the read-back says otherwise"
            answer_question Yes "Program uploading done*"
            click "OK"
            expect_end "Yes during the read-back"
            [ "$(grep -c '^P,' "$work/phases$port.log" || true)" -eq 30 ] ||
                fail "not every program was stored"
            echo "ok: during the read-back the question says every program is stored"
        fi
        port=$((port + 1))
    done

    # A notes sheet in front of the programs: the upload says where they are, and asks,
    # keeps and sends nothing.
    cp "$(dirname "${BASH_SOURCE[0]}")/../fixtures/openpyxl-notes-first.xlsx" "$work/notes.xlsx"
    start_sim COM$port --log "$work/notes.log"
    start -p COM$port
    click_look "Upload programs" "Open"
    type_name "notes.xlsx"
    look "The first sheet, *"
    grep -qF 'The first sheet, "Notes", holds no program rows; the programs are on sheets "Programs" and "Old".' \
        "$work/look" || fail "the refusal does not name the sheets"
    ! grep -q "Upload 2 programs\|Upload 3 programs" "$work/look" || fail "the upload asked"
    click "OK"
    expect_no_box "after the refusal"
    [ ! -s "$work/notes.log" ] || fail "the device got: $(cat "$work/notes.log")"
    echo "ok: a workbook whose first sheet holds no programs is refused before the device is read"
    click_exit "Exit after the refusal"
}

# The confirmation's texts, as tests/ui/confirm_dialog.cpp shows them: the summary's
# first line (a control's text), and its other lines as the probe prints them.
confirm_summary="Upload 2 programs: 1 change, 1 new, 1 unchanged (not sent). 1 row is skipped."
confirm_more="To device devA on /dev/ttyUSB0.
Stays on the device as it is: 40. The workbook does not hold it, and the device has no delete.
The device's programs before the upload are kept in /h/devA/2027-01-02_122450.xlsx."

# reason_field: the line of the edit control right after the label "Reason (optional)"
# (so that a screen reader names the field by it), or nothing.
reason_field() {
    awk '$1 == "control" && label { if ($2 == "Edit") print; exit }
         $1 == "control" && $2 == "Static" && $7 " " $8 == "Reason (optional)" && NF == 8 {
             label = 1
         }' "$work/look"
}

confirm_tests() {
    local name action answer got details
    # How the user leaves the dialog, and the answer that gives.
    while IFS='|' read -r name action answer; do
        local args=()
        [ "$name" = "Enter without details" ] && args=(--no-details)
        (cd "$work" && exec timeout 180 wine "$unit_exe" "${args[@]}") </dev/null \
            >"$work/answer" 2>"$work/app.log" &
        app_pid=$!
        look "Upload programs"
        [ -n "$(window_line "Upload programs")" ] || fail "$name: no dialog titled \"Upload programs\""
        owned_by_main "Upload programs"
        [ -n "$(control_line "$confirm_summary")" ] || fail "$name: no summary"
        while IFS= read -r line; do
            grep -qxF "$line" "$work/look" || fail "$name: the summary has no line \"$line\""
        done <<<"$confirm_more"
        [ -n "$(control_line "Upload")" ] && [ -n "$(control_line "Cancel")" ] ||
            fail "$name: not both buttons"
        [ -n "$(reason_field)" ] || fail "$name: no field labelled \"Reason (optional)\""
        # The details: a table, one line per program, a change as "old → new".
        details=$(awk '$1 == "control" && $2 == "SysListView32" { print $7, $8; exit }' "$work/look")
        if [ ${#args[@]} -eq 0 ]; then
            [ "$details" = "items 4" ] &&
                grep -qxF "headings Upload|Row|PRG No|Comp 1|Comp 2|Comp 3|Comp 4|Comp 5|Comp 6|Pause|Mix time, sec|Note" "$work/look" &&
                grep -qxF "item skipped|5||||||||||first cell \"12a\" is not a program number 1..999" \
                    "$work/look" &&
                grep -qxF "item changed|2|3|10 → 12|20|30|40|50|60||30 → 45|" "$work/look" &&
                grep -qxF "item new|4|7|10|20|30|40|50|60||30|" "$work/look" &&
                grep -qxF "item stays||40|10|20|30|40|50|60||30|" "$work/look" ||
                fail "$name: details \"$details\""
        else
            [ -z "$details" ] || fail "$name: a details area without details"
        fi
        if [ "$name" = "Upload pressed" ]; then
            # The chosen line's note stands in full under the table.
            xdotool windowfocus --sync "$(xdotool search --name '^Upload programs$' | head -n1)"
            sleep 0.3
            xdotool key Tab Down
            sleep 0.5
            look "Upload programs"
            grep -q '^control Static .* first cell "12a" is not a program number 1\.\.999$' \
                "$work/look" || fail "$name: the chosen line's note is not under the table"
        fi
        case $action in
            click\ *) click "${action#click }" ;;
            end-session)
                probe 60 --end-session "Talven Unit" >/dev/null ||
                    fail "$name: no window to end the session of"
                ;;
            *)
                xdotool windowfocus --sync "$(xdotool search --name '^Upload programs$' | head -n1)"
                sleep 0.3
                xdotool key "$action"
                ;;
        esac
        expect_end "$name"
        got=$(tr -d '\r' <"$work/answer")
        [ "$got" = "$answer" ] || fail "$name: answered \"$got\", not \"$answer\""
    done <<'CASES'
Upload pressed|click Upload|yes
Cancel pressed|click Cancel|no
Escape|Escape|no
Enter without details|Return|no
closed|alt+F4|no
log-off|end-session|no
CASES

    # A reason typed in the field (reached by a click, or from Cancel, where the focus
    # starts, with Tab past the table) comes back with Upload, and goes with Cancel; Enter
    # in the field answers nothing, Escape there answers no. The field may start with a
    # text (--initial). KEY: pressed in the field after the typing ("-": none); BUTTON:
    # clicked after it ("-": none).
    local reason="New supplier, batch 7" restore="Restore of the version of 2027-01-02 12:24"
    local line initial typed key button
    while IFS='|' read -r name initial typed key button answer; do
        local args=()
        [ -n "$initial" ] && args=(--initial "$initial")
        (cd "$work" && exec timeout 180 wine "$unit_exe" "${args[@]}") </dev/null \
            >"$work/answer" 2>"$work/app.log" &
        app_pid=$!
        look "Upload programs"
        line=$(reason_field)
        [ -n "$line" ] || fail "$name: no field labelled \"Reason (optional)\""
        [ "$(cut -d' ' -f7- <<<"$line")" = "$initial" ] || fail "$name: the field opens with $line"
        xdotool windowfocus --sync "$(xdotool search --name '^Upload programs$' | head -n1)"
        sleep 0.3
        if [ "${name%%,*}" = "by keyboard" ]; then
            xdotool key Tab Tab
        else
            click_middle "$line"
        fi
        sleep 0.3
        xdotool key End
        [ -z "$typed" ] || xdotool type --delay 20 "$typed"
        look "$initial$typed"
        [ "$(reason_field | cut -d' ' -f7-)" = "$initial$typed" ] ||
            fail "$name: the field holds $(reason_field)"
        if [ "$key" != "-" ]; then
            xdotool key "$key"
            sleep 1
        fi
        if [ "$button" != "-" ]; then
            kill -0 "$app_pid" 2>/dev/null || fail "$name: $key in the field answered the question"
            look "Upload programs"
            [ "$(reason_field | cut -d' ' -f7-)" = "$initial$typed" ] ||
                fail "$name: after $key the field holds $(reason_field)"
            click "$button"
        fi
        expect_end "$name"
        got=$(tr -d '\r' <"$work/answer" | paste -sd'|')
        [ "$got" = "$answer" ] || fail "$name: answered \"$got\", not \"$answer\""
    done <<CASES
a reason typed, Upload||$reason|-|Upload|yes|typed: $reason
a reason typed, Cancel||$reason|-|Cancel|no
by keyboard, Upload||$reason|-|Upload|yes|typed: $reason
a reason typed, Enter in the field answers nothing, Upload||$reason|Return|Upload|yes|typed: $reason
a reason typed, Escape in the field||$reason|Escape|-|no
a first text, Enter in the field, Upload|$restore||Return|Upload|yes|typed: $restore
CASES

    # 200 changed programs: 200 lines, one per program, in a dialog that fits the screen
    # and whose table grows with it.
    (cd "$work" && exec timeout 180 wine "$unit_exe" --programs 200) </dev/null \
        >"$work/answer" 2>"$work/app.log" &
    app_pid=$!
    look "Upload programs"
    details=$(awk '$1 == "control" && $2 == "SysListView32" { print $7, $8; exit }' "$work/look")
    [ "$details" = "items 200" ] || fail "200 changes: details \"$details\""
    local l t r b tl tt tr tb
    read -r _ l t r b _ <<<"$(window_line "Upload programs")"
    [ "$l" -ge 0 ] && [ "$t" -ge 0 ] && [ "$r" -le 1024 ] && [ "$b" -le 768 ] ||
        fail "200 changes: the dialog ($l,$t)-($r,$b) does not fit the screen"
    read -r _ _ tl tt tr tb _ <<<"$(awk '$1 == "control" && $2 == "SysListView32"' "$work/look")"
    screenshot confirm-200 "$l" "$t" "$r" "$b"
    probe 60 --resize "Upload programs" 1000 740 ||
        fail "no dialog to resize"
    sleep 0.5
    look "Upload programs"
    local nl nt nr nb
    read -r _ _ nl nt nr nb _ <<<"$(awk '$1 == "control" && $2 == "SysListView32"' "$work/look")"
    [ $((nr - nl)) -gt $((tr - tl)) ] && [ $((nb - nt)) -gt $((tb - tt)) ] ||
        fail "the table did not grow with the dialog: $((tr - tl))x$((tb - tt)) then $((nr - nl))x$((nb - nt))"
    click "Cancel"
    expect_end "200 changes"
    echo "ok: 200 changes as a table that fits the screen and grows with the dialog"
}

# choose_first_line: a click on the first line of the history's versions, right under
# the list's headings.
choose_first_line() {
    local line header
    line=$(awk '$1 == "control" && $2 == "SysListView32" { print; exit }' "$work/look")
    header=$(awk '$1 == "control" && $2 == "SysHeader32" { print; exit }' "$work/look")
    [ -n "$line" ] && [ -n "$header" ] || fail "the history shows no list of versions"
    read -r _ _ l _ _ _ _ <<<"$line"
    read -r _ _ _ _ _ hb _ <<<"$header"
    xdotool mousemove --sync $((l + 40)) $((hb + 8))
    sleep 0.3
    xdotool click 1
    sleep 0.5
}

# journal_count HISTORY: the lines of the journal in that folder.
journal_count() {
    python3 -c 'import csv, sys
print(len(list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")))))' "$1/journal.csv"
}

history_tests() {
    [ -x "$sim_exe" ] || fail "no simulator at $sim_exe"
    start_sim COM5 --log "$work/device.log"
    TALVEN_UNIT_HISTORY=$(winpath "$work/history") start -p COM5
    [ "$(awk '$1 == "control" && $2 == "Button" { print $7 }' "$work/look" | tr '\n' ' ')" = \
        "Upload Backup History… Exit " ] || fail "the main window's buttons: $(cat "$work/look")"
    # A backup, the device's first version; an edited workbook uploaded with a reason,
    # whose safety copy equals that version and is it.
    click_look "Backup programs" "Save As"
    type_name "before"
    look "Programs seved to *"
    click "OK"
    expect_no_box "after the backup box"
    /usr/bin/python3 -c 'import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb.active.cell(row=2, column=2, value="102")
wb.save(sys.argv[2])' "$work/before.xlsx" "$work/edited.xlsx"
    click_look "Upload programs" "Open"
    type_name "edited.xlsx"
    look "Upload 1 program: 1 change*"
    click_middle "$(reason_field)"
    xdotool type --delay 20 "batch 7"
    look "batch 7"
    confirm_upload "Upload 1 program: 1 change*"
    look "Program uploading done*"
    click "OK"
    expect_no_box "after the upload box"

    click_look "History…" "History"
    grep -q "^control ComboBox .* COM5_\?$" "$work/look" || fail "the device is not chosen"
    local user
    user=$(python3 -c 'import csv, sys
print(list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")))[-1]["user"])' \
        "$work/history/journal.csv")
    grep -q "^item [0-9: -]*|before the upload of [0-9][0-9]:[0-9][0-9] by $user: batch 7|$user|5$" \
        "$work/look" || fail "the safety copy's version"
    grep -q "^item [0-9: -]*|backup|$user|5$" "$work/look" &&
        fail "the safety copy equal to the backup's version is a version of its own"
    grep -q "^item [0-9: -]*|$user|program 1, Comp 1: 100 → 102$" "$work/look" ||
        fail "the journal's changed field"
    echo "ok: the history window lists the versions with what made them, and the journal"
    local hl ht hr hb ml mr
    read -r _ hl ht hr hb _ <<<"$(window_line "History")"
    read -r _ ml _ mr _ _ <<<"$(window_line "Talven Unit")"
    [ "$hl" -ge "$mr" ] || [ "$hr" -le "$ml" ] ||
        fail "the history window ($hl..$hr) is over the main window ($ml..$mr)"
    owned_by_main "History"
    echo "ok: the history window opens beside the main window, which owns it"
    screenshot history-window "$hl" "$ht" "$hr" "$hb"

    # Compare: the plan of an upload of the safety copy, stores and keeps nothing.
    local stored journal files
    stored=$(grep -c '^P,' "$work/device.log" || true)
    journal=$(journal_count "$work/history")
    files=$(ls "$work/history/COM5_" | wc -l)
    choose_first_line
    click_look "Compare with the device" "Version of *"
    grep -q "^control Static .* Version of [0-9: -]* against the device on COM5: 1 program differs, 4 equal\.$" "$work/look" ||
        fail "the comparison's line"
    grep -qxF "item changed|2|1|102 → 100|0|0|0|0|0||30|" "$work/look" || fail "the comparison's table"
    [ -z "$(control_line "Upload")" ] && [ -z "$(reason_field)" ] ||
        fail "the comparison has an Upload button or a field"
    xdotool key Escape
    sleep 1
    probe 5 "Version of *" 1 >/dev/null && fail "the comparison's box is still open"
    [ "$(grep -c '^P,' "$work/device.log" || true)" -eq "$stored" ] || fail "the comparison stored"
    [ "$(journal_count "$work/history")" -eq "$journal" ] || fail "the comparison wrote the journal"
    [ "$(ls "$work/history/COM5_" | wc -l)" -eq "$files" ] || fail "the comparison kept a copy"
    echo "ok: Compare with the device shows the table and stores nothing"

    # After its box the history window is still in front of the main window (the
    # listing goes from the top of the screen's order down), its version still chosen.
    look "History"
    [ "$(awk '$1 == "window" && ($12 == "History" || $12 == "Talven") { print $12; exit }' \
        "$work/look")" = "History" ] || fail "the main window is in front of the history after Compare"
    echo "ok: the history window stays in front of the main window after the comparison's box"

    # Restore…: the guarded upload of the version, its reason filled in.
    choose_first_line
    click_look "Restore…" "Upload 1 program: 1 change*"
    local field
    field=$(reason_field)
    [[ "$field" == *" Restore of the version of "[0-9-]*" "[0-9:]* ]] ||
        fail "the restore's reason is not filled in: $field"
    grep -qxF "item changed|2|1|102 → 100|0|0|0|0|0||30|" "$work/look" || fail "the restore's table"
    local ql qt qr qb
    read -r _ ql qt qr qb _ <<<"$(window_line "Upload programs")"
    screenshot restore-question "$ql" "$qt" "$qr" "$qb"
    confirm_upload "Upload 1 program: 1 change*"
    look "Program uploading done*"
    click "OK"
    [ "$(grep '^P,' "$work/device.log" | tail -n1)" = "P,1,100,0,0,0,0,0,0,30" ] ||
        fail "the restore did not store the version's program"
    local last
    last=$(python3 -c 'import csv, sys
l = [l for l in csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8"))
     if l["action"] == "upload" and not l["program"]][-1]
print(l["outcome"], l["check"], l["reason"])' "$work/history/journal.csv")
    [[ "$last" == "done equal Restore of the version of "* ]] || fail "the restore's line: $last"
    echo "ok: Restore… through the question and the read-back, its reason in the journal"
    # Escape in the history window closes it.
    look "History"
    click_middle "$(control_line "Journal")"
    sleep 0.5
    xdotool key Escape
    sleep 1
    look "Talven Unit"
    [ -z "$(window_line "History")" ] || fail "Escape did not close the history window"
    echo "ok: Escape closes the history window"
    click_exit "Exit after the history"
}

start_display
prepare_prefix
# devices_tests: two devices answer the search; the window asks which one.
devices_tests() {
    [ -x "$sim_exe" ] || fail "no simulator at $sim_exe"
    start_sim COM5 --log "$work/com5.log"
    start_sim COM7 --log "$work/com7.log"
    fake_ports 'COM5=USB\VID_1A86&PID_7523\5&2C4D6E8F&0&2' \
        'COM7=FTDIBUS\VID_0403+PID_6001+FT4XK2ZQA\0000'
    TALVEN_UNIT_HISTORY=$(winpath "$work/history") start
    [ "$(device_line_control | cut -d' ' -f7-)" = "No device chosen yet" ] ||
        fail "before a transfer the device line is not \"No device chosen yet\""

    click_look "Backup programs" "Save As"
    type_name "none"
    look "Choose the device"
    owned_by_main "Choose the device"
    grep -qx "item Device @.*-COM5 on COM5" "$work/look" && grep -qx "item Device FT4XK2ZQ on COM7" \
        "$work/look" || fail "the chooser does not name both devices by name and port"
    grep -q "^control ListBox .* items 2 selected -1 focused$" "$work/look" ||
        fail "the chooser's list of 2 lines has not the focus with none chosen"
    local l t r b
    read -r _ l t r b _ <<<"$(window_line "Choose the device")"
    screenshot chooser-windows "$l" "$t" "$r" "$b"
    xdotool windowfocus --sync "$(xdotool search --name '^Choose the device$' | head -n1)"
    sleep 0.3
    xdotool key Return
    sleep 0.5
    look "Choose the device"
    grep -q "^control ListBox .* selected -1 focused$" "$work/look" ||
        fail "Enter with no line chosen did something"
    xdotool key Escape
    look "No device was chosen: nothing was done."
    click "OK"
    expect_no_box "after the box of a choice of none"
    [ ! -e "$work/none.xlsx" ] || fail "a workbook without a device chosen"
    look "Backup programs"
    [ "$(device_line_control | cut -d' ' -f7-)" = "No device chosen yet" ] ||
        fail "after Escape a device is named"
    local asked
    asked=$(python3 -c 'import csv, sys
print([l for l in csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8"))][-1]["error"])' \
        "$work/history/journal.csv")
    [[ "$asked" == "No device was chosen of the 2 that answered: "*" on COM"[57]", "*" on COM"[57] &&
        "$asked" == *" on COM5"* && "$asked" == *" on COM7"* ]] ||
        fail "the journal's line of a choice of none: $asked"
    echo "ok: Enter with none chosen does nothing; Escape chooses none, says so, and the journal names what was asked"

    click_look "Backup programs" "Save As"
    type_name "chosen"
    look "Choose the device"
    # The keyboard: Down chooses the first line; the line of COM7 (Down again, where it
    # is second), Enter.
    xdotool windowfocus --sync "$(xdotool search --name '^Choose the device$' | head -n1)"
    sleep 0.3
    xdotool key Down
    sleep 0.3
    look "Choose the device"
    grep -q "^control ListBox .* selected 0 focused$" "$work/look" ||
        fail "Down did not choose the first line"
    read -r _ l t r b _ <<<"$(window_line "Choose the device")"
    screenshot chooser-windows-down "$l" "$t" "$r" "$b"
    [ "$(grep -m1 '^item Device ' "$work/look")" = "item Device FT4XK2ZQ on COM7" ] ||
        xdotool key Down
    xdotool key Return
    look "Programs seved to $(winpath "$work/chosen.xlsx")*"
    box_names "Device FT4XK2ZQ on COM7."
    click "OK"
    expect_no_box "after the backup box"
    [ "$(device_line_control | cut -d' ' -f7-)" = "Device FT4XK2ZQ on COM7" ] ||
        fail "the device line does not name the device chosen"
    grep -qx 'P' "$work/com7.log" || fail "the device on COM7 was not read"
    ! grep -qx 'P' "$work/com5.log" || fail "the device on COM5 was read"
    echo "ok: the device chosen is used and named under the buttons and in the box"
    read -r _ l t r b _ <<<"$(window_line "Talven Unit")"
    screenshot window-windows-device "$l" "$t" "$r" "$b"
    click_exit "Exit after the chooser"
}

case $mode in
    window) window_tests ;;
    transfer) transfer_tests ;;
    search) search_tests ;;
    alive) alive_tests ;;
    phases) phase_tests ;;
    devices) devices_tests ;;
    confirm) confirm_tests ;;
    history) history_tests ;;
    *) fail "unknown mode $mode" ;;
esac
