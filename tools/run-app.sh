#!/usr/bin/env bash
# Builds Pebblefuzz on a fresh Debian 12 machine and starts it. Arguments go to the program
# (a document to open, --startdacs, --startclock).
#
# On a built tree it starts the program at once: the packages are checked and the build configured
# only when the build tree is missing or older than the presets or the package list; a change to a
# CMakeLists.txt is picked up by the build itself, which configures again when it has to.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
stamp="$build/run-app.configured"
if [ ! -f "$build/build.ninja" ] || [ ! -f "$stamp" ] ||
   [ CMakePresets.json -nt "$stamp" ] || [ tools/install-deps.sh -nt "$stamp" ]; then
  bash tools/install-deps.sh
  cmake --preset default >/dev/null
  touch "$stamp"
fi
cmake --build --preset default -j "${PF_JOBS:-$(nproc)}" --target pebblefuzz
exec "$build/app/pebblefuzz" "$@"
