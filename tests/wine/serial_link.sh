#!/usr/bin/env bash
# The Windows serial link against talven-sim through COM ports that Wine maps to the
# simulator's terminals.
#   serial_link.sh WINDOWS_BUILD_DIR wine_serial_tests.exe
set -euo pipefail
TU_WIN_BUILD=$1
tests_exe=$2
# shellcheck source=tests/wine/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

wine_prepare
start_sim COM5 --log "$work/device.log"
start_sim COM6 --silent --log "$work/silent.log"
start_sim COM7 --crlf
start_sim COM8 --hangup-after 1
start_sim COM9 --silent
# Settings the open must replace: nothing of the terminal's earlier state may remain.
held_pty=$(readlink "$WINEPREFIX/dosdevices/com9")
# (A pseudo-terminal keeps 8 data bits and no parity whatever it is told.)
stty -F "$held_pty" 9600 cstopb crtscts ixon ixoff
touch "$work/device.log" "$work/silent.log"
# A terminal that nobody reads: once it holds what it can, a write waits for good.
python3 -c '
import os, pty, sys, time, tty
m, s = pty.openpty()
tty.setraw(s)
print(os.ttyname(s), flush=True)
while True:
    time.sleep(60)
' >"$work/stalled.out" </dev/null &
sim_pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/stalled.out" ] && break
    sleep 0.1
done
ln -sfn "$(head -n1 "$work/stalled.out")" "$WINEPREFIX/dosdevices/com10"
com_links+=("$WINEPREFIX/dosdevices/com10")

export TU_COM_DEVICE=COM5 TU_COM_SILENT=COM6 TU_COM_CRLF=COM7 TU_COM_HANGUP=COM8
export TU_COM_STALLED=COM10
export TU_LOG_DEVICE TU_LOG_SILENT
TU_LOG_DEVICE=$(winpath "$work/device.log")
TU_LOG_SILENT=$(winpath "$work/silent.log")
export TU_COM_HELD=COM9 TU_HELD_READY TU_HELD_DONE
TU_HELD_READY=$(winpath "$work/held.ready")
TU_HELD_DONE=$(winpath "$work/held.done")

run_wine "$tests_exe" >"$work/tests.out" 2>&1 &
tests_pid=$!
for _ in $(seq 300); do
    [ -e "$work/held.ready" ] || ! kill -0 "$tests_pid" 2>/dev/null && break
    sleep 0.1
done
settings=$(stty -a -F "$held_pty" 2>&1 || true)
touch "$work/held.done"
status=0
wait "$tests_pid" || status=$?
cat "$work/tests.out"

# 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control of either kind.
for want in "speed 115200 baud" " cs8 " " -parenb " " -cstopb " " -crtscts " " -ixon " " -ixoff "; do
    if [[ " ${settings//$'\n'/ } " != *"$want"* ]]; then
        echo "FAIL: terminal settings of the open port lack \"$want\":"
        echo "$settings"
        status=1
    fi
done
exit $status
