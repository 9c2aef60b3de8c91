#!/usr/bin/env bash
# The Tab order goes round inside the page, as a person meets it in the window:
# from the last stop ("Workspace location") Tab reaches the first
# ("Workflows") and Shift+Tab goes back, and a whole round of Tab presses
# finds a control of the page at every stop, never the web view itself (the
# engine hands the focus out of the page after its last stop unless the page
# keeps it). Leaves screenshots of both ends in ARTIFACTS.
BUILD=$1
ARTIFACTS=$2
source "$(dirname "$0")/lib.sh"

mkdir -p "$ARTIFACTS"
start_on_page
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true

# focused_is NAME WHAT: waits until the focus is on a control of the page named NAME, else fails with WHAT.
focused_is() {
  local seen=''
  for _ in $(seq 50); do
    seen=$("$support/atspi" focused || true)
    [[ ${seen#*:} == "$1" && $seen != "document web:"* ]] && return 0
    sleep 0.2
  done
  fail "$2: the focus is on \"$seen\", not on \"$1\""
}

"$support/atspi" focus "Workspace location" 20 || fail "\"Workspace location\" cannot take the focus"
focused_is "Workspace location" "the last stop"
xdotool key Tab
focused_is "Workflows" "Tab from the last stop"
import -window "$window" "$ARTIFACTS/tab-wrap-first.png" 2>/dev/null || true
xdotool key shift+Tab
focused_is "Workspace location" "Shift+Tab from the first stop"
import -window "$window" "$ARTIFACTS/tab-wrap-last.png" 2>/dev/null || true

# One round: every stop is a control of the page, and the round comes back to the start.
stops=()
stop="unknown:Workspace location"
for _ in $(seq 40); do
  previous=$stop
  xdotool key Tab
  # Each press moves the focus on; a busy machine may take a while to say so.
  for _ in $(seq 50); do
    stop=$("$support/atspi" focused || true)
    [[ -n $stop && $stop != "$previous" ]] && break
    sleep 0.2
  done
  [[ -n $stop && $stop != "$previous" && $stop != *"document web"* && $stop != frame:* ]] ||
    fail "after ${stops[*]:-the start}: a Tab stop outside the page's controls (\"$stop\")"
  stops+=("$stop")
  [[ ${stop#*:} == "Workspace location" ]] && break
done
[[ ${stops[-1]#*:} == "Workspace location" ]] || fail "40 Tab presses did not come round: ${stops[*]}"
((${#stops[@]} >= 5)) || fail "too few stops in a round: ${stops[*]}"
echo "PASS tab wrap: Tab and Shift+Tab go round the page's ${#stops[@]} stops, each a control of the page"
