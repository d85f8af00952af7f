#!/usr/bin/env bash
# Builds Pebblefuzz on a fresh Debian 12 machine and starts it. Arguments go to the program
# (a document to open, --startdacs, --startclock).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "${PF_JOBS:-$(nproc)}" --target pebblefuzz
exec build/default/app/pebblefuzz "$@"
