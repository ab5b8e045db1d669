#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds from its seed
# corpus, as many at once as there are cores (each fuzzer uses one), so every
# target still gets its SECONDS of a whole core. New inputs the fuzzer finds
# go to build-fuzz/corpus/<target>/; a crash leaves its input in build-fuzz/
# and fails the script. With "build" it only builds.
#   tools/run-fuzz.sh SECONDS|build
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: tools/run-fuzz.sh SECONDS|build}
targets=(frame_decoder_fuzz receive_path_fuzz rfc2217_stream_fuzz firmware_file_fuzz
  settings_file_fuzz language_table_fuzz)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORV_FUZZ=ON -DORV_SANITIZE=address,undefined \
  -DORV_BUILD_UI=OFF -DORV_BUILD_BENCH=OFF \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"
if [ "$seconds" = build ]; then exit 0; fi

fuzz() {
  local target=$1
  mkdir -p "build-fuzz/corpus/$target"
  (cd build-fuzz && "bin/$target" -max_total_time="$seconds" -max_len=600 \
    "corpus/$target" "../tests/fuzz/corpus/$target") >"build-fuzz/$target.log" 2>&1
}
failed=0
running=()
finish() {  # waits for the oldest run and shows its log
  local target=${running[0]}
  running=("${running[@]:1}")
  local status=0
  wait "${pids[$target]}" || status=$?
  echo "== $target for ${seconds}s"
  tail -n 5 "build-fuzz/$target.log"
  if [ "$status" != 0 ]; then
    cat "build-fuzz/$target.log"
    failed=1
  fi
}
declare -A pids
for target in "${targets[@]}"; do
  if [ ${#running[@]} -ge "$(nproc)" ]; then finish; fi
  fuzz "$target" &
  pids[$target]=$!
  running+=("$target")
done
while [ ${#running[@]} -gt 0 ]; do finish; done
exit "$failed"
