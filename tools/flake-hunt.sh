#!/usr/bin/env bash
# Hunts for tests that pass only on a quiet machine: runs test phases of
# test.sh ROUNDS times, each with two busy processes beside it (CI's shared
# two-core machine is busier still), and prints every failure with its test
# name, phase and round. The builds are made (or brought up to date) first.
#
#   tools/flake-hunt.sh [--no-build] ROUNDS [TEST-PHASE...]
#
# --no-build takes the builds as they are (after a ./test.sh run, say).
# Default phases: normal-tests normal-wall asan-tests tsan-tests wine-tests. The log of
# each run is kept in build-flake-hunt/ (round-R-PHASE.log); the script ends with a
# failure when any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
build_first=1
if [ "${1:-}" = --no-build ]; then
  build_first=0
  shift
fi
rounds=${1:?usage: tools/flake-hunt.sh [--no-build] ROUNDS [TEST-PHASE...]}
shift
phases=("$@")
if [ ${#phases[@]} -eq 0 ]; then phases=(normal-tests normal-wall asan-tests tsan-tests wine-tests); fi
logs=build-flake-hunt
mkdir -p "$logs"

for phase in "${phases[@]}"; do
  case "$phase" in
    *-tests | *-wall) build=${phase%-*}-build ;;
    *) echo "flake-hunt: $phase is not a test phase" >&2; exit 2 ;;
  esac
  if [ "$build_first" = 1 ]; then
    ./test.sh "$build" >"$logs/$build.log" 2>&1 ||
      { echo "flake-hunt: $build failed, see $logs/$build.log" >&2; exit 1; }
  fi
done

busy=()
stop_busy() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_busy EXIT
for _ in 1 2; do
  bash -c 'while :; do :; done' &
  busy+=($!)
done

failures=()
for ((round = 1; round <= rounds; round++)); do
  for phase in "${phases[@]}"; do
    log=$logs/round-$round-$phase.log
    start=$SECONDS
    if ./test.sh "$phase" >"$log" 2>&1; then
      echo "round $round $phase: passed ($((SECONDS - start)) s)"
      continue
    fi
    # ctest's summary names each failed test: "  151 - name (Failed)".
    found=$(sed -n '/The following tests FAILED:/,/^Errors while running CTest/p' "$log" |
      grep -E '^[[:space:]]*[0-9]+ - ' | sed -E 's/^[[:space:]]*[0-9]+ - //' || true)
    if [ -z "$found" ]; then found="(no test named: the phase itself failed, see $log)"; fi
    while IFS= read -r test; do
      echo "round $round $phase: FAILED $test"
      failures+=("round $round $phase: $test")
    done <<<"$found"
  done
done
stop_busy

echo "== flake hunt: $rounds round(s) of ${phases[*]}"
if [ ${#failures[@]} -eq 0 ]; then
  echo "no failure"
  exit 0
fi
printf '%s\n' "${failures[@]}"
exit 1
