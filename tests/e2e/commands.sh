#!/usr/bin/env bash
# The program's command channel from inside a page: the real dispatcher answers,
# unknown names and window actions outside the list are refused by their texts,
# and the network stays out of reach.
BUILD=$1
PROBE=$2
source "$(dirname "$0")/lib.sh"

out=$sandbox/commands.out
"$PROBE" commands >"$out" 2>&1 & pid=$!
wait_for_exit "$pid" 30
grep -E '^(PASS|FAIL)' "$out"
[[ $rc -eq 0 ]] || fail "the probe ended with $rc: $(cat "$out")"
! grep -q '^FAIL' "$out" || fail "the page found faults"
grep -q '^DONE' "$out" || fail "the page did not finish"
echo "PASS commands"
