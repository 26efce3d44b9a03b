#!/usr/bin/env bash
# Builds the Linux device simulator that the Wine tests talk to, in its own native
# build directory beside the Windows build.
#   host_sim.sh SOURCE_DIR OUT_DIR
set -euo pipefail
src=$1
out=$2
# The Windows build's toolchain must not leak into this native one.
unset CMAKE_TOOLCHAIN_FILE CC CXX
cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTU_TESTS=OFF >"$out.log" 2>&1 ||
    { cat "$out.log" >&2; exit 1; }
cmake --build "$out" --target talven-sim -j 2
