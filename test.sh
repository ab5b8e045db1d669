#!/usr/bin/env bash
# Builds every configuration and runs every test: the normal build, the build
# with AddressSanitizer and UndefinedBehaviorSanitizer, every test that runs
# the serial worker under ThreadSanitizer, a bounded run of each fuzz target,
# the Windows cross-build with its tests under Wine, and the Debian package
# installed into a scratch folder. Prints each phase's time at its end.
#
#   ./test.sh              every phase, in the order of ci_plan below (what CI runs)
#   ./test.sh PHASE...     only these, e.g. ./test.sh asan-build asan-tests
#
# The phases: normal-build normal-tests normal-wall asan-build asan-tests
# tsan-build tsan-tests wine-build wine-tests fuzz-build fuzz package. A+B runs
# phase B beside A at the lowest priority, and A may be a list: A1,A2+B runs
# A1 then A2 while B runs. tools/flake-hunt.sh runs the test phases again and
# again.
#
# CI's machine has two cores and no compiler cache, so the builds carry only
# the line tables of the debug information (a sanitizer's report still names
# file and line), and every build after the first runs beside the tests
# before it (see ci_plan below).
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
# The few tests kept on the wall clock on purpose mostly sleep, so more of
# them run side by side than there are cores.
wall_jobs=$((jobs * 3))

# The tests kept on the wall clock prove timing, which a sanitized build
# slows, so only the normal build runs them (phase normal-wall). Arguments go
# to ctest as they are. The scenario explorer's fixed range (label explore)
# runs after the other tests: it spreads its seeds over the cores itself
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
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build build -j "$jobs"
}
phase_normal_tests() {
  run_tests build
}
phase_normal_wall() {
  ctest --test-dir build --output-on-failure -j "$wall_jobs" -L wall-clock -LE explore
}
# Benchmarks on: the soak's short run is a test that LeakSanitizer watches.
# Only what the tests run is built (the normal build makes the rest). The
# sanitizers' own advice is -O1: unoptimised, every local lives in memory and
# every access to it is checked, which made the emulator and the explorer
# run many times slower. Assertions stay on.
phase_asan_build() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=address,undefined \
    -DORV_BUILD_BENCH=ON "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" &&
    cmake --build build-asan -j "$jobs" --target orv_test_programs
}
phase_asan_tests() {
  run_tests build-asan
}
# Everything that runs the serial worker.
phase_tsan_build() {
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=thread \
    -DORV_BUILD_UI=OFF -DORV_BUILD_BENCH=OFF &&
    cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
}
phase_tsan_tests() {
  run_tests build-tsan -R '^(serial|sequences|configuration|cli|reliability|clock)\.'
}
phase_fuzz_build() {
  tools/run-fuzz.sh build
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

# One step of the plan: phases in order, with perhaps a build beside them
# (A1,A2+B, see the top). The build beside runs at the lowest priority, so
# the tests keep the processor they ask for and the build takes what they
# leave; its output is shown after theirs. A failing phase ends the step once
# the build beside it has ended.
run_phase() {
  local step=$1 beside="" status=0
  if [[ $step == *+* ]]; then
    beside=${step#*+}
    step=${step%%+*}
  fi
  local log="" timing="" pid=""
  if [ -n "$beside" ]; then
    log=$(mktemp)
    timing=$(mktemp)
    (
      renice -n 19 -p "$BASHPID" >/dev/null
      start=$SECONDS
      result=0
      "phase_${beside//-/_}" >"$log" 2>&1 || result=1
      echo "$((SECONDS - start)) $result" >"$timing"
    ) &
    pid=$!
  fi
  local part
  for part in ${step//,/ }; do
    echo "== $part"
    current=$part
    phase_start=$SECONDS
    if ! "phase_${part//-/_}"; then
      times+=("$part $((SECONDS - phase_start)) (failed)")
      current=""
      status=1
      break
    fi
    times+=("$part $((SECONDS - phase_start))")
    current=""
  done
  if [ -n "$beside" ]; then
    wait "$pid" || true
    echo "== $beside (beside ${step//,/ })"
    cat "$log"
    local seconds=0 result=1
    if [ -s "$timing" ]; then read -r seconds result <"$timing"; fi
    if [ "$result" = 0 ]; then
      times+=("$beside $seconds (beside ${step//,/ })")
    else
      times+=("$beside $seconds (failed, beside ${step//,/ })")
      status=1
    fi
    rm -f "$log" "$timing"
  fi
  return "$status"
}

all_phases=(normal-build normal-tests normal-wall asan-build asan-tests tsan-build tsan-tests
  wine-build wine-tests fuzz-build fuzz package)
# What ./test.sh runs without arguments, CI's order: each build after the
# first runs beside the tests before it. The tests pass beside two busy
# processes at normal priority (tools/flake-hunt.sh), a harsher neighbour than
# a build at the lowest one; the wall-clock tests mostly sleep and the ser2net
# loads' orv_unit still gets the share of the processor it needs.
ci_plan=(normal-build "normal-tests,normal-wall+asan-build" "asan-tests+tsan-build"
  "tsan-tests+wine-build" "wine-tests+fuzz-build" fuzz package)
phases=("$@")
if [ ${#phases[@]} -eq 0 ]; then phases=("${ci_plan[@]}"); fi
for phase in "${phases[@]}"; do
  for part in ${phase//[+,]/ }; do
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
  run_phase "$phase"
done
