#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64 (everything but the Qt
# window) into build-win/ and runs their tests under Wine, in a Wine prefix
# inside build-win/. Needs no network and no display; safe to run again.
#   tools/run-wine-tests.sh [build|test]   one half only (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-win
jobs=$(nproc)
what=${1:-all}

if [ "$what" = all ] || [ "$what" = build ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_UI=OFF -DORV_BUILD_BENCH=OFF
  cmake --build "$build" -j "$jobs"
fi
if [ "$what" = build ]; then exit 0; fi

# One Wine server for the whole run: each program then starts in a tenth of a
# second instead of seconds, and the COM ports are mapped once, at its start.
export WINEPREFIX=$PWD/$build/wineprefix
"$build/wine-run" --setup
wineserver -w
# The server dumps its objects (some 2 MB) each time the serial test's
# pseudo-terminal hangs up: keep only this run's log.
: >"$build/wineserver.log"
wineserver -p 2>>"$build/wineserver.log"
trap 'wineserver -k 2>/dev/null || true' EXIT
"$build/wine-run" --setup

ctest --test-dir "$build" --output-on-failure -j "$jobs"
