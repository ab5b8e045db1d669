#!/usr/bin/env bash
# The main job, run on what the build made: a full bootstrap load of the
# sample delegate firmware into the simulated delegate unit.
set -euo pipefail
cd "$(dirname "$0")/.."
build/bin/orvload load --port sim:delegate --yes build/samples/delegate-2.10.BIN
