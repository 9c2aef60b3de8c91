#!/usr/bin/env bash
# The window buttons stay whole and reachable while the view below them scrolls:
# on the sessions view with a few sessions, scrolled to its end, a click on the
# centre of "Close window" and one near its right edge (just inside the window's
# own 6-pixel resize border) each close the window, at 820 x 620 and at
# 1180 x 820. Leaves a screenshot of each size in ARTIFACTS.
BUILD=$1
ARTIFACTS=$2
source "$(dirname "$0")/lib.sh"

seed_workspace "Quarterly supplier invoice reconciliation for the northern region warehouses and depots" 8
mkdir -p "$ARTIFACTS"
for size in 820x620 1180x820; do
  for spot in centre right-edge; do
    start_quellmar
    window=$(wait_for_window "$WINDOW_TITLE" 5)
    xdotool windowsize --sync "$window" "${size%x*}" "${size#*x}" 2>/dev/null || true
    "$support/atspi" press "Sessions 8" 20 || fail "$size: the sessions view cannot be opened"
    "$support/atspi" wait "Delete session" 20 || fail "$size: the session review did not show"
    read -r x y w h < <("$support/atspi" extents "Delete session")
    xdotool mousemove $((x + w / 2)) $((y - 40)) sleep 0.2 click --repeat 15 --delay 40 5 sleep 0.8
    if [[ $spot == centre ]]; then
      import -window "$window" "$ARTIFACTS/window-sessions-scrolled-$size.png" 2>/dev/null || true
    fi
    read -r x y w h < <("$support/atspi" extents "Close window") || fail "$size: no close button"
    px=$((x + w / 2))
    [[ $spot == right-edge ]] && px=$((x + w - 8))
    xdotool mousemove "$px" $((y + h / 2)) sleep 0.3 click 1
    timeout 10 tail --pid="$pid" -f /dev/null ||
      fail "$size: a click on the $spot of \"Close window\" ($px,$((y + h / 2)) in a $w x $h button) did not close the window"
    wait "$pid" || fail "$size: the program ended with $?"
  done
done
echo "PASS window buttons: the close button answers at its centre and right edge at 820 x 620 and 1180 x 820"
