#!/usr/bin/env bash
# Builds every configuration and runs every test: the normal build, the build
# with AddressSanitizer and UndefinedBehaviorSanitizer, every test that runs
# the serial worker under ThreadSanitizer, a bounded run of each fuzz target, and the Windows
# cross-build with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
# The few tests kept on the wall clock on purpose mostly sleep, so more of
# them run side by side than there are cores.
wall_jobs=$((jobs * 3))

# The second argument says whether the tests kept on the wall clock run: they
# prove timing, which a sanitized build slows, so only the normal build runs
# them. Further arguments go to ctest as they are. The scenario explorer's fixed
# range (label explore) runs last and alone: it spreads its seeds over the
# cores itself (orv_explore --jobs 2).
run_tests() {
  local dir=$1 wall=$2
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE 'wall-clock|explore' "$@"
  if [ "$wall" = wall-clock ]; then
    ctest --test-dir "$dir" --output-on-failure -j "$wall_jobs" -L wall-clock -LE explore "$@"
  fi
  ctest --test-dir "$dir" --output-on-failure -L explore "$@"
}

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
}

echo "== normal build"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
run_tests build wall-clock

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
# Benchmarks on: the soak's short run is a test that LeakSanitizer watches.
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=address,undefined -DORV_BUILD_BENCH=ON
cmake --build build-asan -j "$jobs"
run_tests build-asan no-wall-clock

echo "== ThreadSanitizer: everything that runs the serial worker"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=thread -DORV_BUILD_UI=OFF \
  -DORV_BUILD_BENCH=OFF
tsan_tests=(serial_tests sequence_tests configuration_tests cli_tests reliability_tests
  fault_matrix_tests clock_tests)
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
run_tests build-tsan no-wall-clock -R '^(serial|sequences|configuration|cli|reliability|clock)\.'

echo "== fuzzing"
tools/run-fuzz.sh "${ORV_FUZZ_SECONDS:-30}"
echo "== Windows cross-build under Wine"
tools/run-wine-tests.sh
