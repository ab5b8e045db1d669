#!/usr/bin/env bash
# One command for a fresh Debian 12 machine: install, build, and run the main job.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
tools/demo.sh
