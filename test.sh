#!/usr/bin/env bash
# Builds every configuration and runs every test: the normal build, the build
# with AddressSanitizer and UndefinedBehaviorSanitizer, every test that runs
# the serial worker under ThreadSanitizer, a bounded run of each fuzz target,
# the Windows cross-build with its tests under Wine, and the Debian package
# installed into a scratch folder. Prints each phase's time at its end.
#
#   ./test.sh              every phase, in order (what CI runs)
#   ./test.sh PHASE...     only these, e.g. ./test.sh asan-build asan-tests
#
# The phases: normal-build normal-tests normal-wall asan-build asan-tests
# tsan-build tsan-tests fuzz wine-build wine-tests package; A+B runs two of
# them at once (B's output follows A's). tools/flake-hunt.sh runs the test
# phases again and again.
#
# CI's machine has two cores and no compiler cache, so the builds carry only
# the line tables of the debug information (a sanitizer's report still names
# file and line). The tests kept on the wall clock run on their own, not
# beside a build: the network tests' orv_unit emulates its unit in real time
# and needs a share of the processor that a build on both cores takes away.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
# The few tests kept on the wall clock on purpose mostly sleep, so more of
# them run side by side than there are cores.
wall_jobs=$((jobs * 3))

# The tests kept on the wall clock prove timing, which a sanitized build
# slows, so only the normal build runs them (phase normal-wall). Arguments go
# to ctest as they are. The scenario explorer's fixed range (label explore)
# runs last and alone: it spreads its seeds over the cores itself
# (orv_explore --jobs 2). Every part runs even when one fails, so a run
# reports all its failures.
run_tests() {
  local dir=$1 failed=0
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE 'wall-clock|explore' "$@" || failed=1
  ctest --test-dir "$dir" --output-on-failure -L explore "$@" || failed=1
  return "$failed"
}

# Debug information as line tables only (see above).
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "$@"
}

tsan_tests=(serial_tests sequence_tests configuration_tests cli_tests reliability_tests
  fault_matrix_tests clock_tests)

phase_normal_build() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$jobs"
}
phase_normal_tests() {
  run_tests build
}
phase_normal_wall() {
  ctest --test-dir build --output-on-failure -j "$wall_jobs" -L wall-clock -LE explore
}
# Benchmarks on: the soak's short run is a test that LeakSanitizer watches.
# Only what the tests run is built (the normal build makes the rest).
phase_asan_build() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=address,undefined \
    -DORV_BUILD_BENCH=ON
  cmake --build build-asan -j "$jobs" --target orv_test_programs
}
phase_asan_tests() {
  run_tests build-asan
}
# Everything that runs the serial worker.
phase_tsan_build() {
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=thread \
    -DORV_BUILD_UI=OFF -DORV_BUILD_BENCH=OFF
  cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
}
phase_tsan_tests() {
  run_tests build-tsan -R '^(serial|sequences|configuration|cli|reliability|clock)\.'
}
phase_fuzz() {
  tools/run-fuzz.sh "${ORV_FUZZ_SECONDS:-30}"
}
phase_wine_build() {
  tools/run-wine-tests.sh build
}
phase_wine_tests() {
  tools/run-wine-tests.sh test
}
phase_package() {
  tools/package-test.sh build
}

# Two phases at once: the second's output goes to a file, shown after the first.
run_phase() {
  local first=${1%%+*} second=${1#*+}
  if [ "$first" = "$1" ]; then
    "phase_${1//-/_}"
    return
  fi
  local log status=0
  log=$(mktemp)
  "phase_${second//-/_}" >"$log" 2>&1 &
  local beside=$!
  "phase_${first//-/_}" || status=1
  wait "$beside" || status=1
  echo "== $second (beside $first)"
  cat "$log"
  rm -f "$log"
  return "$status"
}

all_phases=(normal-build normal-tests normal-wall asan-build asan-tests tsan-build tsan-tests fuzz
  wine-build wine-tests package)
phases=("$@")
if [ ${#phases[@]} -eq 0 ]; then phases=("${all_phases[@]}"); fi
for phase in "${phases[@]}"; do
  for part in ${phase//+/ }; do
    if ! declare -F "phase_${part//-/_}" >/dev/null; then
      echo "test.sh: no phase '$part' (phases: ${all_phases[*]})" >&2
      exit 2
    fi
  done
done

times=()
current=""
started=$SECONDS
print_times() {
  local status=$?
  if [ -n "$current" ]; then times+=("$current $((SECONDS - phase_start)) (failed)"); fi
  echo "== phase times (m:ss)"
  local line name seconds rest
  for line in "${times[@]}"; do
    read -r name seconds rest <<<"$line"
    printf '  %-14s %3d:%02d %s\n' "$name" $((seconds / 60)) $((seconds % 60)) "$rest"
  done
  printf '  %-14s %3d:%02d\n' total $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60))
  exit "$status"
}
trap print_times EXIT

for phase in "${phases[@]}"; do
  echo "== $phase"
  current=$phase
  phase_start=$SECONDS
  run_phase "$phase"
  times+=("$phase $((SECONDS - phase_start))")
  current=""
done
