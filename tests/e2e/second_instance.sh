#!/usr/bin/env bash
# A second normal start shows the already-open message and ends with 0, leaving
# the first instance and its workspace untouched. The first window is frameless,
# 1180 x 820 with a floor of 820 x 620, and closes through the window manager.
# Keeps a screenshot of the running window in ARTIFACTS.
BUILD=$1
ARTIFACTS=$2
source "$(dirname "$0")/lib.sh"

"$BUILD/quellmar" & first=$!
cleanup_pids+=("$first")
window=$(wait_for_window "$WINDOW_TITLE" 60) || fail "the first instance shows no window"
state() { find "$WORKSPACE" -type f -exec sha256sum {} + | sort; }
before=$(state)

"$BUILD/quellmar" & second=$!
read_and_dismiss_dialog
[[ $dialog_text == "Quellmar is already open. Use the existing window to review or stop observation." ]] ||
  fail "dialog text: $dialog_text"
wait_for_exit "$second" 60
[[ $rc -eq 0 ]] || fail "the second start ended with $rc"
kill -0 "$first" || fail "the first instance ended"
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the first window is gone"
[[ $(state) == "$before" ]] || fail "the workspace changed"

geometry=$(xwininfo -id "$window")
grep -q 'Width: 1180' <<<"$geometry" && grep -q 'Height: 820' <<<"$geometry" || fail "size: $geometry"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q 'minimum size: 820 by 620' <<<"$hints" || fail "size hints: $hints"
extents=$(xprop -id "$window" _NET_FRAME_EXTENTS)
[[ $extents == *"= 0, 0, 0, 0" ]] || fail "the window has a frame: $extents"

mkdir -p "$ARTIFACTS"
shot=$ARTIFACTS/quellmar-window.png
# A loaded machine may take a while to paint, and a grab can fail while the
# window is being drawn: try again, for as long as a busy machine needs.
end=$((SECONDS + 60))
colours=0
while ((SECONDS < end)); do
  if import -window "$window" "$shot" 2>"$sandbox/import.err"; then
    colours=$(convert "$shot" -format '%k' info:)
    ((colours > 50)) && break
  fi
  sleep 1
done
((colours > 50)) || fail "the screenshot looks blank ($colours colours) $(cat "$sandbox/import.err")"
corner=$(convert "$shot" -format '%[pixel:p{1,1}]' info:)
echo "screenshot $shot: $colours colours, corner $corner"

wmctrl -c "$WINDOW_TITLE"
wait_for_exit "$first" 60
[[ $rc -eq 0 ]] || fail "closing the window ended the program with $rc"
echo "PASS second instance"
