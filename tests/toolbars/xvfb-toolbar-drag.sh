#!/usr/bin/env bash
# The toolbars on a real X server, driven as a user drives them: the control gallery runs on a
# private Xvfb display; synthetic pointer input (xdotool) first opens a drop-down button's menu and
# closes it by pressing the button again (which must not open it again), then drags its docked
# toolbar by the grip out
# to a free place of the screen, where it floats; the gallery is started again and must bring it
# back floating at that place; then the toolbar is dragged by its caption back into the top dock.
# After each drag the positions the gallery saved (an ini file) must say where the toolbar is.
#
#   xvfb-toolbar-drag.sh <pf_gallery> <work directory>
#
# Needs Xvfb and xdotool (tools/install-deps.sh installs both). Every process it starts is stopped
# by its process id on the way out.
set -euo pipefail

gallery="$1"
work="$2"
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool is not installed (run tools/install-deps.sh)" >&2
    exit 1
  fi
done

rm -rf "$work"
mkdir -p "$work"
ini="$work/toolbars.ini"
xvfb_pid=""
gallery_pid=""

stop_gallery() {
  if [ -n "$gallery_pid" ]; then
    kill "$gallery_pid" 2>/dev/null || true
    wait "$gallery_pid" 2>/dev/null || true
    gallery_pid=""
  fi
}
cleanup() {
  stop_gallery
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- gallery output:" >&2
  cat "$work"/out*.txt >&2 2>/dev/null || true
  echo "--- saved positions:" >&2
  cat "$ini" >&2 2>/dev/null || true
  exit 1
}

# Waits (up to 20 s) until a command succeeds.
wait_for() {
  local tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || return 1
    sleep 0.1
  done
}

# A display of our own: Xvfb picks a free number and writes it to descriptor 3. It never resets (by
# default it does when its last client leaves, dropping a client that connects meanwhile).
Xvfb -displayfd 3 -noreset -screen 0 1600x2400x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export QT_QPA_PLATFORM=xcb

# The gallery prints where the docks and toolbars are once it has started and after every save.
run=0
start_gallery() {
  run=$((run + 1))
  "$gallery" --toolbar-settings "$ini" >"$work/out$run.txt" 2>"$work/err$run.txt" &
  gallery_pid=$!
  wait_for grep -q '^toolbar LooksToolbar ' "$work/out$run.txt" || fail "the gallery did not report its toolbars"
}
saves() { grep -c '^saved$' "$work/out$run.txt" || true; }
saved_since() { [ "$(saves)" -gt "$1" ]; }
menus() { grep -c "^menu $1\$" "$work/out$run.txt" || true; }
menus_are() { [ "$(menus "$1")" = "$2" ]; }
# The last reported line of a dock, toolbar or button: kind name x y width height and, for a
# toolbar, floating or docked, shown or hidden.
report() { grep "^$1 $2 " "$work/out$run.txt" | tail -n 1; }
# A value of the toolbar's section in the saved positions.
saved() { sed -n "s/^Toolbars\\\\LooksToolbar\\\\$1=//p" "$ini"; }

# The gallery's window gets the keyboard focus, as a window manager gives it to the window the user
# works in (floating toolbars hide while the program is not active).
activate() {
  local window
  window=$(xdotool search --name '^Pebblefuzz control gallery$' | head -n 1)
  [ -n "$window" ] || fail "the gallery's window was not found"
  xdotool windowfocus --sync "$window"
}

# Presses the left button at (x0, y0), moves to (x1, y1) in ten steps and releases there; waits
# until the gallery has saved the positions that follow.
drag() {
  local x0=$1 y0=$2 x1=$3 y1=$4 before i
  before=$(saves)
  activate
  xdotool mousemove "$x0" "$y0"
  sleep 0.2
  xdotool mousedown 1
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((x0 + (x1 - x0) * i / 10)) $((y0 + (y1 - y0) * i / 10))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  wait_for saved_since "$before" || fail "no positions were saved after the drag to ($x1, $y1)"
  sleep 0.2 # the report after the save
}

start_gallery
read -r _ _ tx ty tw th where shown <<<"$(report toolbar LooksToolbar)"
[ "$where $shown" = "docked shown" ] || fail "the toolbar does not start docked and shown: $tx $ty $where $shown"
read -r _ _ dx dy dw dh <<<"$(report dock TopDock)"

# 0. A click on the drop-down button opens its menu; a second click on the button closes the menu,
# and that press does not reach the button again (which would open the menu once more).
read -r _ _ bx by bw bh <<<"$(report button DropdownButton)"
activate
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2))
sleep 0.2
xdotool click 1
wait_for menus_are shown 1 || fail "the drop-down menu did not open"
sleep 0.3
xdotool click 1
wait_for menus_are hidden 1 || fail "a second click on the button did not close the menu"
sleep 0.5
menus_are shown 1 || fail "the click that closed the menu opened it again ($(menus shown) times shown)"
echo "menu: opened by a click on its button, closed by the next one"

# 1. By the grip (left of the buttons) to a free place right of the gallery window: it floats there.
dropx=1200
dropy=500
drag $((tx + 4)) $((ty + th / 2)) "$dropx" "$dropy"
read -r _ _ fx fy fw fh where shown <<<"$(report toolbar LooksToolbar)"
[ "$where $shown" = "floating shown" ] || fail "the toolbar did not float after the drag: $fx $fy $where $shown"
[ "$(saved DockedTo)" = "+" ] || fail "saved DockedTo is '$(saved DockedTo)', not '+'"
[ "$(saved FloatLeft)" = "$fx" ] && [ "$(saved FloatTop)" = "$fy" ] ||
  fail "saved floating place $(saved FloatLeft),$(saved FloatTop) is not where the toolbar is: $fx,$fy"
[ "$dropx" -ge "$fx" ] && [ "$dropx" -lt $((fx + fw)) ] && [ "$dropy" -ge "$fy" ] && [ "$dropy" -lt $((fy + fh)) ] ||
  fail "the toolbar ($fx,$fy ${fw}x$fh) does not lie under the point it was dropped at ($dropx,$dropy)"
[ "$(saved Visible)" = 1 ] || fail "saved Visible is '$(saved Visible)'"
echo "floated: toolbar at $fx,$fy (${fw}x$fh), dropped at $dropx,$dropy"

# 2. A new run comes back with the toolbar floating at the saved place (hidden until the program
# becomes active: it hides while the program is inactive).
stop_gallery
start_gallery
read -r _ _ gx gy _ _ where shown <<<"$(report toolbar LooksToolbar)"
[ "$where" = floating ] && [ "$gx" = "$fx" ] && [ "$gy" = "$fy" ] ||
  fail "after a restart the toolbar is at $gx,$gy ($where), not floating at $fx,$fy"
echo "restarted: toolbar floating at $gx,$gy ($shown before the program was activated)"

# 3. By its caption back onto the top dock: docked again, in the dock's first row.
read -r _ _ dx dy dw dh <<<"$(report dock TopDock)"
drag $((fx + 20)) $((fy + 10)) $((dx + 60)) $((dy + dh / 2))
read -r _ _ tx ty tw th where shown <<<"$(report toolbar LooksToolbar)"
[ "$where $shown" = "docked shown" ] || fail "the toolbar did not dock again: $tx $ty $where $shown"
read -r _ _ dx dy dw dh <<<"$(report dock TopDock)"
[ "$ty" -ge "$dy" ] && [ "$ty" -lt $((dy + dh)) ] || fail "the docked toolbar ($tx,$ty) is not in the top dock ($dx,$dy ${dw}x$dh)"
[ "$(saved DockedTo)" = TopDock ] || fail "saved DockedTo is '$(saved DockedTo)', not 'TopDock'"
[ "$(saved DockRow)" = 0 ] || fail "saved DockRow is '$(saved DockRow)', not 0"
# The floating place is kept while docked, for the next time it floats.
[ "$(saved FloatLeft)" = "$fx" ] && [ "$(saved FloatTop)" = "$fy" ] ||
  fail "the floating place was not kept while docked: $(saved FloatLeft),$(saved FloatTop)"
echo "docked: toolbar at $tx,$ty in the top dock"
echo "PASS"
