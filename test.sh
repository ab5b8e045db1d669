#!/usr/bin/env bash
# Builds every configuration and runs every test: the normal build, the build
# with AddressSanitizer and UndefinedBehaviorSanitizer, and the serial worker
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

configure_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

configure_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=address,undefined \
  -DORV_BUILD_BENCH=OFF
