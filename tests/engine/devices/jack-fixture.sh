#!/usr/bin/env bash
# Starts and stops the sound server of the device tests: a JACK server with the dummy driver
# (real-time paced, no sound card needed) under a private name, and the loop-back devices.
#
#   jack-fixture.sh start DIR SERVER LOOPDEV_PROGRAM [RATE [PERIOD]]
#   jack-fixture.sh stop DIR SERVER
#
# DIR keeps the process ids and the logs. Processes are stopped by their ids, the devices first
# and the server last. RATE (44100 unless given) and PERIOD (256) are the server's sample rate and
# period in frames.
set -u
action="$1"; dir="$2"; server="$3"
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1

stop_pid() { # pidfile: TERM, wait up to 10 s, then KILL
  local file="$1" pid
  [ -f "$file" ] || return 0
  pid="$(cat "$file")"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then
      echo "$(basename "$file" .pid) did not end within 10 s of SIGTERM: killed"
      kill -KILL "$pid" 2>/dev/null
    fi
  fi
  rm -f "$file"
}

stop_all() {
  stop_pid "$dir/loopdev.pid"
  stop_pid "$dir/jackd.pid"
}

case "$action" in
start)
  loopdev="$4"; rate="${5:-44100}"; period="${6:-256}"
  mkdir -p "$dir"
  stop_all # what an interrupted earlier run left behind
  rm -f "$dir/loopdev.ready"
  command -v jackd >/dev/null || { echo "jackd is not installed (tools/install-deps.sh)"; exit 1; }
  # A server of this name that was killed leaves its process id in JACK's registry of servers; while
  # another process has that id meanwhile (ids come round fast on a busy machine), jackd takes the
  # name for taken and ends. That process soon ends too: the start is tried again for a while.
  up=0
  for attempt in $(seq 30); do
    nohup jackd -n "$server" -d dummy -r "$rate" -p "$period" -C 16 -P 16 >"$dir/jackd.log" 2>&1 </dev/null &
    echo $! >"$dir/jackd.pid"
    # Wait until the server takes clients. A client that does not answer at all is waiting on JACK's
    # shared store, locked by a JACK program killed while it held it: said at once, not waited for.
    for _ in $(seq 400); do
      timeout -k 1 5 jack_lsp -s "$server" >/dev/null 2>&1
      rc=$?
      if [ "$rc" = 0 ]; then up=1; break; fi
      if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
        echo "a JACK client does not answer: JACK's shared store /dev/shm/jack_db-$(id -u) is locked"
        echo "by a JACK program that ended while it held it; remove that folder to free it."
        stop_all; exit 1
      fi
      kill -0 "$(cat "$dir/jackd.pid")" 2>/dev/null || break
      sleep 0.05
    done
    [ "$up" = 1 ] && break
    grep -q "server already active" "$dir/jackd.log" || break
    echo "jackd: '$server' is still registered to another process (try $attempt); trying again"
    sleep 1
  done
  if [ "$up" != 1 ]; then
    echo "the JACK server did not start:"; cat "$dir/jackd.log"; stop_all; exit 1
  fi
  nohup "$loopdev" 8 "$dir/loopdev.ready" >"$dir/loopdev.log" 2>&1 </dev/null &
  echo $! >"$dir/loopdev.pid"
  for _ in $(seq 400); do
    [ -f "$dir/loopdev.ready" ] && break
    kill -0 "$(cat "$dir/loopdev.pid")" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -f "$dir/loopdev.ready" ]; then
    echo "the loop-back devices did not start:"; cat "$dir/loopdev.log"; stop_all; exit 1
  fi
  ports="$(timeout -k 1 5 jack_lsp -s "$server" 2>/dev/null | grep -c '^loopdev')"
  echo "JACK server '$server' up at $rate Hz with $ports loop-back ports"
  [ "$ports" -ge 32 ] || { stop_all; exit 1; }
  ;;
stop)
  stop_all
  [ -f "$dir/loopdev.log" ] && cat "$dir/loopdev.log"
  xruns="$(grep -c 'XRun' "$dir/jackd.log" 2>/dev/null || true)"
  echo "JACK server '$server' stopped (${xruns:-0} xrun lines in its log)"
  ;;
*)
  echo "usage: $0 start|stop DIR SERVER [LOOPDEV_PROGRAM [RATE [PERIOD]]]"; exit 2 ;;
esac
