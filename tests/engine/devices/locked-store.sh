#!/usr/bin/env bash
# JACK's store locked for good, as a JACK program leaves it that is killed while it holds the
# store's lock: in a /dev/shm of the test's own, a probe client is stopped by the debugger inside
# the store's lock and killed there. The session's test then checks what the program does with it.
#
#   locked-store.sh PROBE_PROGRAM TEST_PROGRAM
#
# Skipped (77) where a mount namespace, the debugger or the store's lock cannot be had.
set -u
if [ -z "${PF_LOCKED_STORE_SHM:-}" ]; then
  unshare --mount true 2>/dev/null || { echo "no mount namespace: skipped"; exit 77; }
  command -v gdb >/dev/null || { echo "no gdb: skipped"; exit 77; }
  export PF_LOCKED_STORE_SHM=1
  exec unshare --mount bash -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm || exit 77; exec bash "$0" "$@"' "$0" "$@"
fi
probe="$1"; tests="$2"
store="/dev/shm/jack_db-$(id -u)"
log="$(mktemp /tmp/pf-locked-store.XXXXXX)"
trap 'rm -f "$log"' EXIT
# The first lock taken while the store's database opens is held when the probe is killed.
gdb -batch -ex 'set breakpoint pending on' -ex 'break __db_open' -ex run -ex 'break __db_pthread_mutex_lock' \
  -ex continue -ex finish -ex kill "$probe" >"$log" 2>&1
if timeout -k 2 5 "$probe"; then
  echo "the store could not be locked: skipped"; cat "$log"; exit 77
fi
echo "the store $store is locked"
PF_LOCKED_STORE="$store" "$tests" --gtest_filter='LockedStore.AStoreLockedForGood*' || exit 1
# Once the store is gone, a program started afterwards opens JACK again.
rm -rf "$store"
timeout -k 2 10 "$probe" 2>/dev/null || { echo "a program started after the store was removed still waits"; exit 1; }
