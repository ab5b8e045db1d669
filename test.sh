#!/usr/bin/env bash
# Builds every configuration and runs every test: the normal build, the build
# with AddressSanitizer and UndefinedBehaviorSanitizer, the serial worker
# under ThreadSanitizer, a bounded run of each fuzz target, and the Windows
# cross-build with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
# Whole loads on the simulated units mostly wait on the line in real time, so
# more of them run side by side than there are cores.
e2e_jobs=$((jobs * 3))

# Further arguments go to ctest as they are. The scenario explorer's fixed
# range (label explore) runs last and alone: it spreads its seeds over the
# cores itself (orv_explore --jobs 2).
run_tests() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE 'end-to-end|explore' "$@"
  ctest --test-dir "$dir" --output-on-failure -j "$e2e_jobs" -L end-to-end -LE explore "$@"
  ctest --test-dir "$dir" --output-on-failure -L explore "$@"
}

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
}

echo "== normal build"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
run_tests build

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
# Benchmarks on: the soak's short run is a test that LeakSanitizer watches.
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=address,undefined -DORV_BUILD_BENCH=ON
cmake --build build-asan -j "$jobs"
# The fault matrix runs dozens of emulated units at once, more than a
# sanitized build keeps in step with the clock on two cores; the normal
# build runs it.
run_tests build-asan -E '^reliability\.matrix\.'

echo "== ThreadSanitizer: the serial worker"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=thread -DORV_BUILD_UI=OFF \
  -DORV_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target serial_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^serial\.'

echo "== fuzzing"
tools/run-fuzz.sh "${ORV_FUZZ_SECONDS:-30}"
echo "== Windows cross-build under Wine"
tools/run-wine-tests.sh
