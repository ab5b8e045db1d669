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

failed=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || failed=1

# The zip a technician unpacks on Windows: orvload.exe, the language DLLs
# and a README, run under Wine from the unpacked folder alone.
rm -rf "$build/packages" "$build/unpacked"
(cd "$build" && cpack -G ZIP >/dev/null)
zips=("$build"/packages/*.zip)
mkdir -p "$build/unpacked"
(cd "$build/unpacked" && cmake -E tar xf "../packages/$(basename "${zips[0]}")")
dirs=("$build"/unpacked/*/)
unpacked=${dirs[0]}
ls "$unpacked"
zip_test() {
  local run=$PWD/$build/wine-run
  # Called as an if's condition, where a failing command does not end it.
  cd "$unpacked" || return 1
  "$run" orvload.exe --version | tr -d '\r' || return 1
  "$run" orvload.exe make-firmware --kind delegate --version 2.10 --load-address 0xE180 demo.BIN \
    >/dev/null || return 1
  # Ends 0 only with "Loading done!", and --lang needs the library it names.
  local lang
  for lang in english swedish; do
    "$run" orvload.exe --lang "$lang" --port sim:delegate,clock=virtual load --yes demo.BIN |
      tr -d '\r' | tail -n 2 || return 1
  done
}
if zip_test; then
  echo "the unpacked zip: passed"
else
  echo "the unpacked zip: FAILED" >&2
  failed=1
fi
exit "$failed"
