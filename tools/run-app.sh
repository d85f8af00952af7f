#!/usr/bin/env bash
# Builds Pebblefuzz on a fresh Debian 12 machine and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "${PF_JOBS:-$(nproc)}"

# The main window does not exist yet: until it does, this starts the control gallery, which shows
# the program's own value controls in one window.
for program in build/default/app/pebblefuzz build/default/tools/pf_gallery; do
  if [ -x "$program" ]; then
    exec "$program" "$@"
  fi
done
echo "Nothing to start yet: no program has been built." >&2
exit 1
