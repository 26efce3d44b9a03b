# shellcheck shell=bash
# Shared by the Wine test scripts: a Wine prefix of their own, COM ports mapped to
# talven-sim terminals, and on exit the clean-up of exactly what was started here.
#   TU_WIN_BUILD   the Windows build directory (holds the prefix and the host simulator)
set -euo pipefail
wine_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_root=$(cd "$wine_here/../.." && pwd)
: "${TU_WIN_BUILD:?set TU_WIN_BUILD to the Windows build directory}"
TU_WIN_BUILD=$(cd "$TU_WIN_BUILD" && pwd)
export WINEPREFIX=$TU_WIN_BUILD/wineprefix-com
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
# Every wine of these scripts, and of the programs they start (timeout, wine-run), is
# started without address-space randomisation (bin/wine says why).
export PATH=$wine_here/bin:$PATH
sim_exe=${TALVEN_SIM:-$TU_WIN_BUILD/host-sim/talven-sim}
work=$(mktemp -d "${TMPDIR:-/tmp}/talven-wine.XXXXXX")
sim_pids=()
com_links=()

cleanup() {
    local pid link
    for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    for link in "${com_links[@]}"; do rm -f "$link"; done
    fake_ports_clear || true
    # The prefix's server ends before the script does, so that the next test never meets
    # a server that is still going down (a program started then gets no server).
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
    WINEPREFIX=$WINEPREFIX timeout 30 wineserver -w 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# wine_boot: $WINEPREFIX booted once; later runs find it ready.
wine_boot() {
    mkdir -p "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineserver -p >/dev/null 2>&1 </dev/null
        timeout 300 wine wineboot -i </dev/null >/dev/null 2>&1 || true
        # Stopping the server writes the registry out, so the next run needs no boot.
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
}

# A booted prefix without the fake ports of a run that could not clean up.
# scripts/wine-run starts its server and background processes.
wine_prepare() {
    if [ ! -x "$sim_exe" ]; then
        echo "no simulator at $sim_exe (the wine_host_sim test builds it)" >&2
        exit 1
    fi
    wine_boot
    fake_ports_clear
}

# fake_ports COMn=INSTANCE_ID...: serial ports as Windows records them, for the
# device search: per argument a device of the "Ports" class under
# HKLM\System\CurrentControlSet\Enum\<instance id>, with the class's GUID and with
# PortName COMn under its "Device Parameters" key. Wine's device-setup API lists them
# as present devices; the instance ID decides whether a port counts as USB, e.g.
#   fake_ports 'COM5=USB\VID_1A86&PID_7523\5&2C4D6E8F&0&2' 'COM6=ACPI\PNP0501\1'
# An ID that ends in @MS also gets the LatencyTimer value FTDI's driver keeps there.
# start_sim COMn gives such a port a device to open; without it the open fails. The
# devices stay until the end of the script (or fake_ports_clear); a note in the prefix
# lets the next script remove them when this one could not.
fake_ports_note() { printf '%s' "$WINEPREFIX/fake-ports.reg"; }
fake_ports() {
    local note add arg com id key latency
    note=$(fake_ports_note)
    add=$work/fake-ports-add.reg
    printf 'REGEDIT4\n' >"$add"
    [ -f "$note" ] || printf 'REGEDIT4\n' >"$note"
    for arg in "$@"; do
        com=${arg%%=*}
        id=${arg#*=}
        latency=
        [[ $id == *@* ]] && latency=${id##*@} && id=${id%@*}
        key="HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\$id"
        printf '\n[%s]\n"ClassGUID"="{4d36e978-e325-11ce-bfc1-08002be10318}"\n' "$key" >>"$add"
        printf '\n[%s\\Device Parameters]\n"PortName"="%s"\n' "$key" "$com" >>"$add"
        [ -z "$latency" ] || printf '"LatencyTimer"=dword:%08x\n' "$latency" >>"$add"
        printf '\n[-%s]\n' "$key" >>"$note"
    done
    reg_import "$add" || { echo "fake_ports: the registry refused $add" >&2; exit 1; }
}

# fake_ports_clear: removes every device that fake_ports added to this prefix.
fake_ports_clear() {
    local note
    note=$(fake_ports_note)
    [ -f "$note" ] || return 0
    reg_import "$note" || { echo "fake_ports_clear: the registry refused $note" >&2; return 1; }
    rm -f "$note"
}

# reg_import FILE.reg: the file into the prefix's registry.
reg_import() {
    local status=0
    WINE_TIMEOUT=60 run_wine reg import "$(winpath "$1")" >"$work/reg.out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || cat "$work/reg.out" >&2
    return "$status"
}

# start_sim COMn [simulator options...]: a simulator on a new terminal, which Wine
# then opens as COMn.
start_sim() {
    local com=$1
    shift
    local out=$work/$com.out
    "$sim_exe" "$@" >"$out" 2>"$work/$com.err" </dev/null &
    sim_pids+=($!)
    local pty=""
    for _ in $(seq 100); do
        pty=$(head -n1 "$out" 2>/dev/null || true)
        [ -n "$pty" ] && break
        sleep 0.1
    done
    if [ -z "$pty" ]; then
        echo "talven-sim did not start:" >&2
        cat "$work/$com.err" >&2
        exit 1
    fi
    local link=$WINEPREFIX/dosdevices/${com,,}
    ln -sfn "$pty" "$link"
    com_links+=("$link")
}

# The Windows form of a host path, through Wine's Z: drive.
winpath() {
    printf 'Z:%s' "${1//\//\\}"
}

failures=0
# check WHAT WANT_STATUS OUTPUT_PATTERN -- talven-cli arguments...: runs $cli and
# counts a failure unless it ends with that status and, for a pattern that is not
# empty, prints a line matching it (standard output and error together, without CRs,
# kept in $work/out.txt).
check() {
    local what=$1 want_status=$2 pattern=$3
    shift 4
    local status=0
    run_wine "${cli:?set cli to talven-cli.exe}" "$@" >"$work/out" 2>&1 || status=$?
    # Wine's console output ends lines with CR LF.
    tr -d '\r' <"$work/out" >"$work/out.txt"
    if [ "$status" -ne "$want_status" ] ||
        { [ -n "$pattern" ] && ! grep -Eq -- "$pattern" "$work/out.txt"; }; then
        echo "FAIL: $what: status $status (want $want_status), output:"
        sed 's/^/    /' "$work/out.txt"
        echo "    (want a line matching: $pattern)"
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}

# run_wine PROGRAM.exe [ARGS...]: under the prefix, with a time limit.
run_wine() {
    WINE_TIMEOUT=${WINE_TIMEOUT:-120} "$wine_root/scripts/wine-run" "$@" </dev/null
}
