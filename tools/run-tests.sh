#!/usr/bin/env bash
# Builds Pebblefuzz and runs every test, from a fresh Debian 12 machine:
#   1. installs the packages it needs (tools/install-deps.sh),
#   2. builds the default preset and runs all of its tests (unit, device tests on a private JACK
#      server, Qt tests offscreen, fuzz-corpus replays, the comma-decimal locale runs),
#   3. builds everything again under the address+undefined-behaviour sanitizers (the windows and the
#      program too, their tests offscreen) and the model, DSP and engine under the thread sanitizer,
#      and runs their tests again (the device tests on JACK under the address sanitizer too, not under
#      the thread sanitizer).
# Set PF_JOBS to limit parallel jobs (default: the number of cores; tests run twice as many at once).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs="${PF_JOBS:-$(nproc)}"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/pf-runtime.XXXXXX)}"
chmod 700 "$XDG_RUNTIME_DIR"

run_preset() {
  local preset="$1"; shift
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" --show-only=json-v1 | python3 tools/check-test-limits.py
  echo "=== $preset: test"
  # Twice as many tests as cores: many of them wait on devices, servers and disk threads for much of
  # their time, and the cores would stand half idle with one test each (two cores: 204 s against 147 s
  # for the default preset's tests).
  ctest --preset "$preset" -j "$((jobs * 2))" "$@"
}

run_preset default
run_preset asan -LE 'fuzz'
run_preset tsan -LE 'devices|fuzz'
echo "=== all tests passed"
