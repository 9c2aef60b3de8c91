#!/usr/bin/env bash
# Closing the window while a session is active leaves it "stopped" on disk, for
# a close through the window manager and for one through the page's bridge.
BUILD=$1
PROBE=$2
source "$(dirname "$0")/lib.sh"

for way in window-manager bridge; do
  rm -rf "$LOCALAPPDATA/Quellmar"
  out=$sandbox/$way.out
  scenario=observe
  [[ $way == bridge ]] && scenario=observe-close
  "$PROBE" "$scenario" >"$out" 2>&1 & pid=$!
  for _ in $(seq 200); do grep -q READY "$out" && break; sleep 0.1; done
  grep -q READY "$out" || fail "$way: the session did not start: $(cat "$out")"
  sleep 1.5 # at least one observation cycle
  [[ $way == window-manager ]] && wmctrl -c "$WINDOW_TITLE"
  wait_for_exit "$pid" 60
  [[ $rc -eq 0 ]] || fail "$way: the program ended with $rc: $(cat "$out")"
  file=$WORKSPACE/workspace.json
  status=$(json_get "$file" 'd["sessions"][0]["status"]')
  last=$(json_get "$file" 'd["sessions"][0]["events"][-1]["kind"]')
  stopped_at=$(json_get "$file" 'd["sessions"][0].get("stoppedAt", "")')
  [[ $status == stopped && $last == stopped && -n $stopped_at ]] || fail "$way: status $status, last event $last"
  echo "PASS $way close: session stopped at $stopped_at"
done
