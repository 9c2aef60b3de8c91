#!/usr/bin/env bash
# The frameless window with a person's pointer: a press on a drag region moves
# it, a press on a button inside one does not, a double press toggles maximise,
# and the edges resize it, never below 820 x 620.
PROBE=$1
source "$(dirname "$0")/../e2e/lib.sh"

out=$sandbox/probe.out
"$PROBE" idle >"$out" 2>&1 & pid=$!
cleanup_pids+=("$pid")
for _ in $(seq 200); do grep -q READY "$out" && break; sleep 0.1; done
grep -q READY "$out" || fail "the probe page did not load: $(cat "$out")"
window=$(wait_for_window "$WINDOW_TITLE" 10) || fail "no window"

position() { xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'; }
size() { xwininfo -id "$window" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h}'; }
maximized() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }
# drag X Y DX DY: press at window point X,Y, move by DX,DY in steps, release.
drag() {
  local x y
  read -r x y < <(position)
  xdotool mousemove $((x + $1)) $((y + $2)) sleep 0.2 mousedown 1 sleep 0.5
  for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((x + $1 + $3 * step / 10)) $((y + $2 + $4 * step / 10)) sleep 0.12
  done
  xdotool sleep 0.6 mouseup 1 sleep 0.5
}
near() { (($1 - $2 <= 3 && $2 - $1 <= 3)); }

read -r x0 y0 < <(position)
drag 300 30 120 90
read -r x1 y1 < <(position)
near "$x1" $((x0 + 120)) && near "$y1" $((y0 + 90)) || fail "dragging the title bar moved the window from $x0,$y0 to $x1,$y1"

drag 450 30 100 100 # the button inside the region
read -r x2 y2 < <(position)
[[ "$x2 $y2" == "$x1 $y1" ]] || fail "a press on a button moved the window to $x2,$y2"

xdotool mousemove $((x2 + 300)) $((y2 + 30)) click --repeat 2 --delay 60 1 sleep 0.8
maximized || fail "a double press did not maximise"
read -r x3 y3 < <(position)
xdotool mousemove $((x3 + 300)) $((y3 + 30)) click --repeat 2 --delay 60 1 sleep 0.8
! maximized || fail "a second double press did not restore"

read -r w0 h0 < <(size)
drag $((w0 - 2)) 400 -150 0
drag 400 $((h0 - 2)) 0 60
read -r w1 h1 < <(size)
near "$w1" $((w0 - 150)) && near "$h1" $((h0 + 60)) || fail "the edges resized ${w0}x${h0} to ${w1}x${h1}"
drag 400 $((h1 - 2)) 0 -600
drag $((w1 - 2)) 300 -900 0
read -r w2 h2 < <(size)
[[ $w2 == 820 && $h2 == 620 ]] || fail "the window shrank to ${w2}x${h2}"

wmctrl -c "$WINDOW_TITLE"
wait_for_exit "$pid" 10
[[ $rc -eq 0 ]] || fail "the probe ended with $rc: $(cat "$out")"
echo "PASS window frame: moved, maximised and restored, resized to ${w1}x${h1}, floor ${w2}x${h2}"
