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
# The phases: normal-build normal-tests asan-build asan-tests tsan-build
# tsan-tests fuzz wine-build wine-tests package. tools/flake-hunt.sh runs the
# test phases again and again.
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
# Every part runs even when one fails, so a run reports all its failures.
run_tests() {
  local dir=$1 wall=$2 failed=0
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE 'wall-clock|explore' "$@" || failed=1
  if [ "$wall" = wall-clock ]; then
    ctest --test-dir "$dir" --output-on-failure -j "$wall_jobs" -L wall-clock -LE explore "$@" ||
      failed=1
  fi
  ctest --test-dir "$dir" --output-on-failure -L explore "$@" || failed=1
  return "$failed"
}

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
}

tsan_tests=(serial_tests sequence_tests configuration_tests cli_tests reliability_tests
  fault_matrix_tests clock_tests)

phase_normal_build() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$jobs"
}
phase_normal_tests() {
  run_tests build wall-clock
}
# Benchmarks on: the soak's short run is a test that LeakSanitizer watches.
phase_asan_build() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=address,undefined \
    -DORV_BUILD_BENCH=ON
  cmake --build build-asan -j "$jobs"
}
phase_asan_tests() {
  run_tests build-asan no-wall-clock
}
# Everything that runs the serial worker.
phase_tsan_build() {
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=thread \
    -DORV_BUILD_UI=OFF -DORV_BUILD_BENCH=OFF
  cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
}
phase_tsan_tests() {
  run_tests build-tsan no-wall-clock -R '^(serial|sequences|configuration|cli|reliability|clock)\.'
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

all_phases=(normal-build normal-tests asan-build asan-tests tsan-build tsan-tests fuzz wine-build
  wine-tests package)
phases=("$@")
if [ ${#phases[@]} -eq 0 ]; then phases=("${all_phases[@]}"); fi
for phase in "${phases[@]}"; do
  if ! declare -F "phase_${phase//-/_}" >/dev/null; then
    echo "test.sh: no phase '$phase' (phases: ${all_phases[*]})" >&2
    exit 2
  fi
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
  "phase_${phase//-/_}"
  times+=("$phase $((SECONDS - phase_start))")
  current=""
done
