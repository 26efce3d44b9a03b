#!/usr/bin/env bash
# The Windows serial link against talven-sim through COM ports that Wine maps to the
# simulator's terminals.
#   serial_link.sh WINDOWS_BUILD_DIR wine_serial_tests.exe
set -euo pipefail
TU_WIN_BUILD=$1
tests_exe=$2
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

wine_prepare
start_sim COM5 --log "$work/device.log"
start_sim COM6 --silent --log "$work/silent.log"
start_sim COM7 --crlf
start_sim COM8 --hangup-after 1
touch "$work/device.log" "$work/silent.log"

export TU_COM_DEVICE=COM5 TU_COM_SILENT=COM6 TU_COM_CRLF=COM7 TU_COM_HANGUP=COM8
export TU_LOG_DEVICE TU_LOG_SILENT
TU_LOG_DEVICE=$(winpath "$work/device.log")
TU_LOG_SILENT=$(winpath "$work/silent.log")
run_wine "$tests_exe"
