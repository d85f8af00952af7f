#!/usr/bin/env bash
# One run of the real program as a new user starts it, on a machine without a sound card or a sound
# server: a fresh home with empty XDG folders, a virtual display, no JACK server. Without a display
# it must say how to run it and end with 1; with one it must come up, stay up, close on SIGTERM
# with exit code 0, print nothing on its error stream, register the .pfz document type in the fresh
# home's data folder and leave the settings its parts keep. A first start shows the splash and then
# offers the introduction: SIGTERM while the offer waits for an answer must still end the program
# cleanly (the second run ends it two seconds after its first window, as the splash closes and the
# offer comes), and so must SIGTERM while a box shown during the start waits, or a dialog once it
# runs.
#
#   smoke.sh path/to/pebblefuzz
set -euo pipefail
program="$1"

# The JACK library keeps a database in /dev/shm, which any client makes anew when it is missing (a
# JACK server removes it as it ends, and other tests run servers of their own meanwhile). Made by
# the program under the file size limit below, it would be left half written, and every JACK client
# on the machine would then complain on its error stream. Where the system lets us, this test runs
# with a /dev/shm of its own.
if [ -z "${PF_SMOKE_OWN_SHM:-}" ] && unshare --mount true 2>/dev/null; then
  export PF_SMOKE_OWN_SHM=1
  exec unshare --mount bash -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm 2>/dev/null; exec bash "$0" "$@"' "$0" "$@"
fi
work="$(mktemp -d /tmp/pf-smoke.XXXXXX)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "smoke: $*" >&2
  exit 1
}

export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No sound server: a JACK server name that nothing runs, and none may be started for us.
export JACK_DEFAULT_SERVER="pf-smoke-none-$$" JACK_NO_START_SERVER=1
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS || true

# Without a display.
set +e
message="$("$program" 2>&1)"
code=$?
set -e
[ "$code" -eq 1 ] || fail "without a display the exit code is $code, not 1"
[ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] || fail "without a display it printed more than one line: $message"
case "$message" in
  *xvfb-run*) ;;
  *) fail "without a display it does not say how to run it: $message" ;;
esac

# On a virtual display of its own (two runs at once, two build trees tested side by side, never
# share one).
on_display() {
  bash "$(dirname "${BASH_SOURCE[0]}")/../support/on-xvfb.sh" 1024x768x24 "$@"
}

# What a program that does not end is doing: the windows it shows and where each of its threads
# stands, on the error stream (the stacks need gdb; without it, what the kernel tells of them).
tell_stuck() {
  echo "windows shown: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')" >&2
  if command -v gdb >/dev/null 2>&1; then
    timeout -s KILL 60 gdb -p "$1" -batch -ex "thread apply all bt 30" 2>&1 | grep -E '^(Thread |#)' >&2
  else
    for task in /proc/"$1"/task/*; do
      echo "thread $(cat "$task/comm" 2>/dev/null): waits in $(cat "$task/wchan" 2>/dev/null)" >&2
    done
  fi
}
# In a run on the display: SIGTERM to the program, which must end within 20 s (the sanitizer builds
# on a loaded machine take some seconds to end); its exit status. One that does not end is told
# (tell_stuck) and killed.
end_by_sigterm() {
  kill -TERM "$1"
  for i in $(seq 200); do
    sleep 0.1
    kill -0 "$1" 2>/dev/null || break
  done
  if kill -0 "$1" 2>/dev/null; then
    echo "still running 20 s after SIGTERM" >&2
    tell_stuck "$1"
    kill -KILL "$1"
    wait "$1" 2>/dev/null
    return 5
  fi
  wait "$1"
}
# The first window the program shows (the splash, which comes once the program takes the quit
# signal), after 60 s at most: its id. Fails when the program ended or showed none.
first_window() {
  local window
  for i in $(seq 600); do
    kill -0 "$1" 2>/dev/null || return 1
    window="$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1)"
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.1
  done
  return 1
}
# Whether a window whose title matches $1 shows, other than the window $2 (the splash, which has
# the program's name for its title, as its boxes have).
shows_window() {
  local window
  for window in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    [ "$window" != "${2:-}" ] && return 0
  done
  return 1
}
# In a run on the display, program $1 ended, or did not show $2 within 60 s: the run ends (exit
# status 3 or 4).
no_window() {
  if ! kill -0 "$1" 2>/dev/null; then
    wait "$1"
    echo "ended by itself with $? before $2 showed" >&2
    exit 3
  fi
  echo "$2 did not show within 60 s" >&2
  tell_stuck "$1"
  kill -KILL "$1"
  exit 4
}
# In a run on the display: waits, 60 s at most, for a window of program $1 whose title matches $2,
# other than the window $3.
await_window() {
  for i in $(seq 600); do
    kill -0 "$1" 2>/dev/null || break
    shows_window "$2" "${3:-}" && return 0
    sleep 0.1
  done
  no_window "$1" "a window titled $2"
}
export -f tell_stuck end_by_sigterm first_window shows_window no_window await_window

# On a virtual display: up until the moment asked for, then SIGTERM. $2 is either a time in tenths
# of a second from the first window, or "offer": until the offer of the introduction shows (60 s at
# most: a start on a loaded machine can take many seconds, and only a program that never offers it
# runs out of that).
run_once() {
  set +e
  on_display bash -c '
    "$1" 2>"$2/stderr" >"$2/stdout" &
    pid=$!
    first_window "$pid" >/dev/null || no_window "$pid" "its first window"
    if [ "$3" = offer ]; then
      await_window "$pid" "^Welcome to Pebblefuzz\$"
    else
      for i in $(seq "$3"); do
        sleep 0.1
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "ended by itself with $?" >&2; exit 3; }
      done
    fi
    end_by_sigterm "$pid"
  ' smoke "$program" "$work" "$2"
  code=$?
  set -e
  [ "$code" -eq 0 ] || fail "$1: under Xvfb the exit code is $code (stderr: $(cat "$work/stderr" 2>/dev/null))"
  [ ! -s "$work/stderr" ] || fail "$1: it printed on its error stream: $(cat "$work/stderr")"
  [ ! -s "$work/stdout" ] || fail "$1: it printed: $(cat "$work/stdout")"
}
run_once "first start" offer

# The document type is registered in the user's data folder, the program's path quoted.
desktop="$XDG_DATA_HOME/applications/pebblefuzz.desktop"
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
grep -q '^Exec=".*pebblefuzz" %f$' "$desktop" || fail "the desktop entry does not start the program: $(grep '^Exec' "$desktop")"
grep -q '^MimeType=application/x-pebblefuzz;$' "$desktop" || fail "the desktop entry opens no .pfz documents"
grep -q '<glob pattern="\*.pfz"/>' "$XDG_DATA_HOME/mime/packages/pebblefuzz.xml" 2>/dev/null ||
  fail "no MIME type for .pfz documents"

settings="$XDG_CONFIG_HOME/Larkspurworks/Pebblefuzz.conf"
[ -f "$settings" ] || fail "no settings file at $settings"
grep -q '^\[0\.8\]$' "$settings" || fail "the settings have no 0.8 group"
for key in 'Main%20Window\\Width=' 'Meters\\InputMeters=1' 'Meters\\OutputMeters=1' 'Toolbars\\StandardToolbar\\DockedTo=TopDock' \
           'WaveStream\\OutDevice0=' 'WaveStream\\OutputBufferCount=' 'MidiAndSync\\SyncOffset='; do
  grep -q "^$key" "$settings" || fail "the settings lack $key"
done
# Damaged settings: read as missing, the defaults apply, and sane values are written back. A device
# name that no device has today is kept, so that the device is taken again once it is back.
sed -i -e 's/^WaveStream\\InDevice0=.*/WaveStream\\InDevice0=Gone Card/' \
       -e 's/^WaveStream\\InputBufferSize=.*/WaveStream\\InputBufferSize=garbage/' \
       -e 's/^WaveStream\\OutputBufferCount=.*/WaveStream\\OutputBufferCount=/' \
       -e 's/^Meters\\InputMeters=.*/Meters\\InputMeters=lots/' "$settings"
grep -q '^WaveStream\\InputBufferSize=garbage' "$settings" || fail "could not damage the settings"
run_once "damaged settings" 20
for key in 'WaveStream\\InDevice0=Gone Card' 'WaveStream\\InputBufferSize=16384' \
           'WaveStream\\OutputBufferCount=4' 'Meters\\InputMeters=1'; do
  grep -q "^$key$" "$settings" || fail "after damaged settings the file lacks $key"
done
# A box shown while the program starts (a bad command line, a document that cannot be opened)
# holds nothing of the user's: SIGTERM while it waits ends the program cleanly.
run_box() {
  set +e
  on_display bash -c '
    "$1" "$3" 2>"$2/stderr" >"$2/stdout" &
    pid=$!
    splash="$(first_window "$pid")" || no_window "$pid" "its first window"
    await_window "$pid" "$4" "$splash"
    end_by_sigterm "$pid"
  ' smoke "$program" "$work" "$2" "$3"
  code=$?
  set -e
  [ "$code" -eq 0 ] || fail "$1: the exit code after SIGTERM is $code (stderr: $(cat "$work/stderr" 2>/dev/null))"
  [ ! -s "$work/stderr" ] || fail "$1: it printed on its error stream: $(cat "$work/stderr")"
}
run_box "a bad command line" --no-such-switch '^Pebblefuzz Command Line Error$'
run_box "a document that cannot be opened" "$work/missing.pfz" '^Pebblefuzz$'

# SIGTERM while a dialog of the running program waits (File > Open) closes it as Cancel would and
# quits: one signal ends the program.
set +e
on_display bash -c '
  "$1" 2>"$2/stderr" >"$2/stdout" &
  pid=$!
  await_window "$pid" "^Welcome to Pebblefuzz\$"
  timeout 30 xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "^Welcome to Pebblefuzz\$" | head -1)" key Escape 2>/dev/null
  await_window "$pid" " - Pebblefuzz\$"
  for i in $(seq 50); do
    sleep 0.2
    shows_window "^Welcome to Pebblefuzz\$" || break
  done
  timeout 30 xdotool windowfocus --sync "$(xdotool search --onlyvisible --name " - Pebblefuzz\$" | head -1)" key ctrl+o 2>/dev/null
  await_window "$pid" "^Open\$"
  end_by_sigterm "$pid"
' smoke "$program" "$work"
code=$?
set -e
[ "$code" -eq 0 ] || fail "SIGTERM with a dialog open: the exit code is $code (stderr: $(cat "$work/stderr" 2>/dev/null))"
[ ! -s "$work/stderr" ] || fail "SIGTERM with a dialog open: it printed on its error stream: $(cat "$work/stderr")"

# Under a file size limit smaller than the settings: the write that cannot be whole ends nothing
# (the program's start-up sets that up), leaves the file exactly as it was, and the quit by signal
# says why on its error stream only: no box waits for a person (one that shows is closed by a further
# SIGTERM, and fails the run).
sed -i 's/^Meters\\InputMeters=.*/Meters\\InputMeters=lots/' "$settings"
grep -q '^Meters\\InputMeters=lots$' "$settings" || fail "could not change the settings"
cp "$settings" "$work/settings.before"
blocks=$(( ($(stat -c %s "$settings") - 1) / 1024 ))
[ "$blocks" -ge 1 ] || fail "the settings are too small for a file size limit below them"
set +e
on_display bash -c '
  (ulimit -f "$3" && exec "$1" 2>"$2/stderr" >"$2/stdout") &
  pid=$!
  splash="$(first_window "$pid")" || no_window "$pid" "its first window"
  sleep 2
  kill -TERM "$pid"
  told=no
  for i in $(seq 600); do
    sleep 0.1
    kill -0 "$pid" 2>/dev/null || break
    if shows_window "^Pebblefuzz\$" "$splash"; then
      told=yes
      kill -TERM "$pid"
    fi
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "still running 60 s after SIGTERM" >&2
    tell_stuck "$pid"
    kill -KILL "$pid"
    exit 5
  fi
  wait "$pid"
  code=$?
  [ "$code" -eq 0 ] || exit "$code"
  [ "$told" = no ] || { echo "a box waited for a person after SIGTERM" >&2; exit 7; }
' smoke "$program" "$work" "$blocks"
code=$?
set -e
[ "$code" -eq 0 ] || fail "under a file size limit the exit code is $code (stderr: $(cat "$work/stderr" 2>/dev/null))"
cmp -s "$settings" "$work/settings.before" || fail "under a file size limit the settings file changed: $(wc -c <"$settings") bytes"
grep -qxF "pebblefuzz: The settings could not be saved to $settings." "$work/stderr" &&
  grep -qxF "The file size limit was reached." "$work/stderr" ||
  fail "under a file size limit it did not say why the settings were not saved: $(cat "$work/stderr")"
echo "smoke: passed"
