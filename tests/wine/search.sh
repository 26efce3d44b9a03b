#!/usr/bin/env bash
# The device search of talven-cli.exe under Wine, without -p: serial ports registered
# in the prefix as Windows records them (USB, FTDI and a motherboard port), devices
# from talven-sim behind them, and what the listing, the search and a backup make of
# that.
#   search.sh WINDOWS_BUILD_DIR talven-cli.exe
set -euo pipefail
TU_WIN_BUILD=$1
cli=$2
# shellcheck source=tests/wine/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usb='USB\VID_1A86&PID_7523\5&2C4D6E8F&0&2'
# The FTDI driver's ID: the adapter's serial number FT4XK2ZQ and its port's letter.
ftdi='FTDIBUS\VID_0403+PID_6001+FT4XK2ZQA\0000'
acpi='ACPI\PNP0501\1'

wine_prepare
# A device on the motherboard's port: it would answer, but the search never asks a
# port that is not on USB.
start_sim COM6 --log "$work/acpi.log"
fake_ports "COM6=$acpi"
check "only a port that is not USB" 1 '^Interface not found$' -- find
check "every port asked, only a port that is not USB" 1 '^Interface not found$' -- find --all

# A CH340 adapter with the device, and an FTDI adapter with nothing behind it yet
# (its open fails, so the search passes over it).
start_sim COM5 --log "$work/usb.log"
fake_ports "COM5=$usb" "COM7=$ftdi"
check "listing" 0 '' -- ports
sort "$work/out.txt" >"$work/ports"
printf '%s\n' $'COM5\tusb\t1A86:7523' $'COM6\t-' $'COM7\tusb\t0403:6001\tFT4XK2ZQ' >"$work/ports.want"
if ! cmp -s "$work/ports.want" "$work/ports"; then
    echo "FAIL: listing:"
    diff "$work/ports.want" "$work/ports" | sed 's/^/    /'
    failures=$((failures + 1))
fi
check "find names the one device" 0 '^COM5$' -- find
grep -q '^HELLO$' "$work/usb.log" || { echo "FAIL: COM5 was not asked"; failures=$((failures + 1)); }

auto=$(winpath "$work/auto")
check "backup without -p" 0 "^Programs seved to Z:.*auto\.xlsx$" -- backup "$auto"
check "the workbook holds the device's programs" 0 \
    '\["10","10","20","30","40","50","60","Pause","120"\]' -- dump "$auto.xlsx"

# A second device, behind the FTDI adapter.
start_sim COM7
check "two devices" 1 '^More than one interface connected \(2\): COM(5, COM7|7, COM5)$' -- find
check "no backup with two devices" 1 '^More than one interface connected \(2\): COM' -- \
    backup "$(winpath "$work/two")"
[ ! -e "$work/two.xlsx" ] || { echo "FAIL: a workbook with two devices"; failures=$((failures + 1)); }
check "find --all lists both devices" 0 '' -- find --all
printf '%s\n' COM5 $'COM7\tFT4XK2ZQ' >"$work/all.want"
if ! sort "$work/out.txt" | cmp -s "$work/all.want" -; then
    echo "FAIL: find --all:"
    sort "$work/out.txt" | diff "$work/all.want" - | sed 's/^/    /'
    failures=$((failures + 1))
fi

if [ -s "$work/acpi.log" ]; then
    echo "FAIL: the port that is not USB received:"
    od -c "$work/acpi.log" | sed 's/^/    /'
    failures=$((failures + 1))
else
    echo "ok: the port that is not USB received nothing"
fi

# An FTDI adapter whose driver keeps a latency timer of 16 ms: the listing shows it and
# says how to lower it.
fake_ports 'COM8=FTDIBUS\VID_0403+PID_6001+A50285BJA\0000@16'
check "listing with an FTDI latency timer" 0 $'^COM8\tusb\t0403:6001\tA50285BJ\tlatency 16 ms$' -- ports
if ! grep -q '^A latency timer above 1 ms slows uploads; set it to 1 ' "$work/out.txt"; then
    echo "FAIL: no line on how to lower the latency timer"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
