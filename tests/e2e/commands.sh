#!/usr/bin/env bash
# The program's command channel from inside a page: the real dispatcher answers,
# unknown names and window actions outside the list are refused by their texts,
# the network stays out of reach, and local storage lasts from one run to the next.
BUILD=$1
PROBE=$2
source "$(dirname "$0")/lib.sh"

# Twice, so that the second run finds what the first kept in local storage.
for run in 0 1; do
  out=$sandbox/commands-$run.out
  "$PROBE" commands >"$out" 2>&1 & pid=$!
  wait_for_exit "$pid" 60
  grep -E '^(PASS|FAIL)' "$out" || true
  [[ $rc -eq 0 ]] || fail "the probe ended with $rc: $(cat "$out")"
  ! grep -q '^FAIL' "$out" || fail "the page found faults"
  grep -q '^DONE' "$out" || fail "the page did not finish"
  grep -q "^PASS local storage : runs before $run$" "$out" || fail "local storage did not persist across runs"
done
[[ -d $LOCALAPPDATA/Quellmar/webview ]] || fail "no web view profile under the local application data folder"
echo "PASS commands"

