#!/usr/bin/env bash
# Runs a command on a private virtual X display and ends the display after it; the command's exit
# status is this script's. Xvfb picks a free display number itself and writes it to descriptor 3,
# so runs side by side never share a display (choosing a number by the lock files races with
# servers started this way, which keep none). The server never resets: by default it resets when
# its last client leaves, and a client that connects meanwhile (a program starting while a probe
# such as xdotool disconnects) is dropped with "could not connect to display".
#
#   on-xvfb.sh WIDTHxHEIGHTxDEPTH command [argument ...]
set -uo pipefail
screen="$1"
shift
work="$(mktemp -d /tmp/pf-xvfb.XXXXXX)"
Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
ended() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
tries=0
until [ -s "$work/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -ge 600 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    ended
    exit 6
  fi
  sleep 0.1
done
code=0
DISPLAY=":$(tr -d '[:space:]' <"$work/display")" "$@" || code=$?
ended
exit "$code"
