#!/usr/bin/env bash
# The frameless window with a person's pointer: a press on a drag region moves
# it, a press on a button inside one does not, a double press toggles maximise,
# and the edges resize it, never below 820 x 620.
PROBE=$1
source "$(dirname "$0")/../../e2e/lib.sh" || exit 1

out=$sandbox/probe.out
"$PROBE" idle >"$out" 2>&1 & pid=$!
cleanup_pids+=("$pid")
for _ in $(seq 600); do grep -q READY "$out" && break; sleep 0.1; done
grep -q READY "$out" || fail "the probe page did not load: $(cat "$out")"
window=$(wait_for_window "$WINDOW_TITLE" 60) || fail "no window"

position() { xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'; }
size() { xwininfo -id "$window" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h}'; }
maximized() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }
# until_within SECONDS COMMAND...: true as soon as COMMAND succeeds, false once SECONDS have passed.
# The limits only end a run that hangs: a busy machine may take seconds to answer a press.
until_within() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}
# drag X Y DX DY [COMMAND...]: press at window point X,Y, move by DX,DY in steps, release. With a
# COMMAND, the button is held until it says the window has followed, so a press that the program
# takes long to see still has its whole move before the release.
drag() {
  local x y
  read -r x y < <(position)
  xdotool mousemove $((x + $1)) $((y + $2)) sleep 0.2 mousedown 1 sleep 0.5
  for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((x + $1 + $3 * step / 10)) $((y + $2 + $4 * step / 10)) sleep 0.12
  done
  if (($# > 4)); then until_within 30 "${@:5}" || true; fi
  xdotool sleep 0.6 mouseup 1 sleep 0.5
}
near() { (($1 - $2 <= 3 && $2 - $1 <= 3)); }
at() {
  local x y
  read -r x y < <(position)
  near "$x" "$1" && near "$y" "$2"
}
sized() {
  local w h
  read -r w h < <(size)
  near "$w" "$1" && near "$h" "$2"
}
restored() { ! maximized; }
resized_from() { ! sized "$1" "$2"; }

read -r x0 y0 < <(position)
drag 300 30 120 90 at $((x0 + 120)) $((y0 + 90))
read -r x1 y1 < <(position)
near "$x1" $((x0 + 120)) && near "$y1" $((y0 + 90)) || fail "dragging the title bar moved the window from $x0,$y0 to $x1,$y1"

drag 450 30 100 100 # the button inside the region
read -r x2 y2 < <(position)
[[ "$x2 $y2" == "$x1 $y1" ]] || fail "a press on a button moved the window to $x2,$y2"

read -r ws hs < <(size)
# Each pair of presses stands apart from the next by more than the double-press time, so that
# the server's time stamps never make them one triple press, however slow the program is.
xdotool mousemove $((x2 + 300)) $((y2 + 30)) click --repeat 2 --delay 60 1 sleep 0.8
until_within 30 maximized || fail "a double press did not maximise"
# The state comes before the new geometry; the second press must land on the maximised title bar.
until_within 30 resized_from "$ws" "$hs" || fail "the maximised window kept its size $(size)"
read -r x3 y3 < <(position)
xdotool mousemove $((x3 + 300)) $((y3 + 30)) click --repeat 2 --delay 60 1 sleep 0.8
until_within 30 restored || fail "a second double press did not restore"
until_within 30 sized "$ws" "$hs" || fail "the restored window is $(size), not ${ws} ${hs}"

read -r w0 h0 < <(size)
drag $((w0 - 2)) 400 -150 0 sized $((w0 - 150)) "$h0"
drag 400 $((h0 - 2)) 0 60 sized $((w0 - 150)) $((h0 + 60))
read -r w1 h1 < <(size)
near "$w1" $((w0 - 150)) && near "$h1" $((h0 + 60)) || fail "the edges resized ${w0}x${h0} to ${w1}x${h1}"
drag 400 $((h1 - 2)) 0 -600 sized "$w1" 620
drag $((w1 - 2)) 300 -900 0 sized 820 620
read -r w2 h2 < <(size)
[[ $w2 == 820 && $h2 == 620 ]] || fail "the window shrank to ${w2}x${h2}"

wmctrl -c "$WINDOW_TITLE"
wait_for_exit "$pid" 60
[[ $rc -eq 0 ]] || fail "the probe ended with $rc: $(cat "$out")"
echo "PASS window frame: moved, maximised and restored, resized to ${w1}x${h1}, floor ${w2}x${h2}"
