#!/usr/bin/env bash
# Builds every configuration and runs every test: the normal build, the build
# with AddressSanitizer and UndefinedBehaviorSanitizer, the serial worker
# under ThreadSanitizer, and a bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
}

echo "== normal build"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=address,undefined -DORV_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer: the serial worker"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=thread -DORV_BUILD_UI=OFF \
  -DORV_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target serial_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^serial\.'

echo "== fuzzing"
tools/run-fuzz.sh "${ORV_FUZZ_SECONDS:-30}"
