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
sim_exe=${TALVEN_SIM:-$TU_WIN_BUILD/host-sim/talven-sim}
work=$(mktemp -d "${TMPDIR:-/tmp}/talven-wine.XXXXXX")
sim_pids=()
com_links=()

cleanup() {
    local pid link
    for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    for link in "${com_links[@]}"; do rm -f "$link"; done
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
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

# A booted prefix. scripts/wine-run starts its server and background processes.
wine_prepare() {
    if [ ! -x "$sim_exe" ]; then
        echo "no simulator at $sim_exe (the wine_host_sim test builds it)" >&2
        exit 1
    fi
    wine_boot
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
