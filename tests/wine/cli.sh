#!/usr/bin/env bash
# talven-cli.exe under Wine against talven-sim: the port listing, the search, a backup
# and an upload through mapped COM ports, and the check and verification of that upload.
#   cli.sh WINDOWS_BUILD_DIR talven-cli.exe
set -euo pipefail
TU_WIN_BUILD=$1
cli=$2
# shellcheck source=tests/wine/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

wine_prepare
start_sim COM5 --crlf
start_sim COM6 --empty --log "$work/stores.log"
backup=$(winpath "$work/backup")
again=$(winpath "$work/again.xlsx")

# Wine registers no device of the "Ports" class, whatever COM links the prefix has.
check "listing runs" 0 '' -- ports
if grep -qv '^COM' "$work/out.txt"; then
    echo "FAIL: listing holds something other than COM ports"
    failures=$((failures + 1))
fi
check "help" 0 '^  upload ' -- -h
if grep -Eq -- '--(sysfs|dev)-root' "$work/out.txt"; then
    echo "FAIL: the help lists the Linux-only options, which Windows refuses"
    failures=$((failures + 1))
fi
check "search over an empty listing" 1 '^Port not found$' -- find
check "every port asked over an empty listing" 1 '^Port not found$' -- find --all
check "option names the port, no search" 0 '^COM5$' -- -p COM5 find
check "missing port gives the system's message, naming the port" 1 \
    '^open COM9: (File not found\.|The system cannot find the file specified\.)$' -- -p COM9 backup "$backup"

check "backup through COM5" 0 "^Programs seved to Z:.*backup\.xlsx$" -- -p COM5 backup "$backup"
[ -s "$work/backup.xlsx" ] || { echo "FAIL: no workbook at $work/backup.xlsx"; failures=$((failures + 1)); }
check "backup holds the device's programs" 0 \
    '\["10","10","20","30","40","50","60","Pause","120"\]' -- dump "$backup.xlsx"
cp "$work/out.txt" "$work/backup.json"

check "upload into the empty device on COM6" 0 '^Program uploading done$' -- -p COM6 upload "$backup.xlsx"
grep -q '^P,' "$work/stores.log" || { echo "FAIL: nothing stored"; failures=$((failures + 1)); }
check "backup of the uploaded programs" 0 "^Programs seved to" -- -p COM6 backup "$again"
check "dump of the second backup" 0 'Pause' -- dump "$again"
if ! cmp -s "$work/backup.json" "$work/out.txt"; then
    echo "FAIL: the device on COM6 does not hold what was uploaded:"
    diff "$work/backup.json" "$work/out.txt" | sed 's/^/    /'
    failures=$((failures + 1))
fi

# A workbook that does not open: the failure's text goes to standard output as one
# line that ends in a lone line feed, although stdout is in text mode on Windows.
printf 'PRG No,Comp 1\n1,2\n' >"$work/notes.txt"
gone=$(winpath "$work/gone.xlsx")
for c in "notes.txt|zip: not a valid zip file|" "gone.xlsx|open $gone: |*"; do
    IFS='|' read -r file want rest <<<"$c"
    status=0
    run_wine "$cli" dump "$(winpath "$work/$file")" >"$work/stdout" 2>/dev/null || status=$?
    out=$(cat "$work/stdout" && printf .)
    out=${out%.}
    line=${out%$'\n'}
    # (rest: * for any system text after the prefix)
    if [ "$status" -eq 1 ] && [ "$out" = "$line"$'\n' ] && [[ $line != *[$'\r\n']* ]] &&
        { [ "$line" = "$want" ] || { [ "$rest" = "*" ] && [[ $line == "$want"?* ]]; }; }; then
        echo "ok: stdout of dump $file"
    else
        echo "FAIL: stdout of dump $file (status $status), want \"$want$rest\" and LF:"
        od -c "$work/stdout" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
done

check "check of the backup" 0 '^5 to store, 1 skipped, 0 warnings$' -- check "$backup.xlsx"
check "verify of the uploaded programs" 0 '^5 programs compared: 5 equal, 0 different' -- \
    -p COM6 verify "$backup.xlsx"
check "upload --verify" 0 '^5 programs compared: 5 equal, 0 different' -- \
    -p COM6 upload --verify "$backup.xlsx"
grep -q '^Program uploading done$' "$work/out.txt" ||
    { echo "FAIL: upload --verify does not say the upload is done"; failures=$((failures + 1)); }

# backup --all --notify: the command runs through cmd /c with the notice on its standard
# input and the counts in its environment (Wine lists no ports: no device backed up).
# Wine's more copies its input whole; its findstr reads nothing from a pipe.
# The prefix's history holds what the other scripts backed up (the search's device on a
# USB adapter): nothing of it is expected here.
rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/talven-unit/history"
notice=$(winpath "$work/notice.txt")
check "backup --all with a notice" 1 '^Port not found$' -- backup --all --notify \
    "more > \"$notice\" & set TALVEN_UNIT_>> \"$notice\""
tr -d '\r' <"$work/notice.txt" >"$work/notice.lf" 2>/dev/null || true
for want in '^No device was backed up: Port not found$' '^TALVEN_UNIT_CHANGED=0$' '^TALVEN_UNIT_FAILED=0$'; do
    grep -Eq -- "$want" "$work/notice.lf" ||
        { echo "FAIL: the notice has no line $want:"; sed 's/^/    /' "$work/notice.lf"; failures=$((failures + 1)); }
done
check "a failing notice is said" 1 '^The notice command failed with exit status 7$' -- \
    backup --all --notify "exit 7"
# One that never ends is ended at its limit with what it started (its job object).
check "a notice that never ends is ended at its limit" 1 \
    '^The notice command was ended at its time limit of 1 second$' -- \
    backup --all --notify "for /l %i in (0,0,1) do @rem" --notify-timeout 1s

# The safety copies live in the prefix's local application data folder (Wine sets
# LOCALAPPDATA from its profile, whatever the host's environment says).
history=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/talven-unit/history
rm -rf "$history"
check "history of a missing folder" 2 '^the history folder C:\\users\\.*\\talven-unit\\history does not exist \(named by LOCALAPPDATA\)$' -- history
mkdir -p "$history"
check "history of an empty folder" 0 '^no versions \(safety copies or backups\) in C:\\users\\.*\\talven-unit\\history$' -- history
cp "$work/backup.xlsx" "$history/2026-12-15_143002_A50285BI.xlsx"
check "history lists a copy" 0 \
    '^2026-12-15 14:30:02	A50285BI	5	C:\\users\\.*\\history\\2026-12-15_143002_A50285BI\.xlsx$' -- history
rm -rf "$history"

[ "$failures" -eq 0 ]
