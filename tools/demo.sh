#!/usr/bin/env bash
# The main job, run on what the build made.
set -euo pipefail
cd "$(dirname "$0")/.."
build/bin/orvload --help
