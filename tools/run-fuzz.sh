#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds from its seed
# corpus. New inputs the fuzzer finds go to build-fuzz/corpus/<target>/;
# a crash leaves its input in build-fuzz/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: tools/run-fuzz.sh SECONDS}
targets=(frame_decoder_fuzz receive_path_fuzz rfc2217_stream_fuzz firmware_file_fuzz
  settings_file_fuzz language_table_fuzz)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORV_FUZZ=ON -DORV_SANITIZE=address,undefined \
  -DORV_BUILD_UI=OFF -DORV_BUILD_BENCH=OFF
cmake --build build-fuzz -j2 --target "${targets[@]}"

for target in "${targets[@]}"; do
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  echo "== $target for ${seconds}s"
  (cd build-fuzz && "bin/$target" -max_total_time="$seconds" -max_len=600 \
    "corpus/$target" "../tests/fuzz/corpus/$target")
done
