#!/usr/bin/env bash
# Interview replies that the service holds past the web engine's idle time, with and
# without other calls in between: each arrives whole and the program stays up.
# QUELLMAR_PROBE_ROUNDS sets the number of interviews (8 when unset).
BUILD=$1
PROBE=$2
source "$(dirname "$0")/lib.sh"

rounds=${QUELLMAR_PROBE_ROUNDS:-8}
out=$sandbox/late-replies.out
"$PROBE" late-replies >"$out" 2>&1 & pid=$!
cleanup_pids+=("$pid")
# About 13 s a round; the bound only ends a run that hangs.
wait_for_exit "$pid" $((120 + rounds * 40))
grep -E '^(seed|PASS|FAIL)' "$out" || true
((rc < 128)) || fail "the program died of signal $((rc - 128)): $(tail -n 20 "$out")"
[[ $rc -eq 0 ]] || fail "the probe ended with $rc: $(tail -n 20 "$out")"
! grep -q '^FAIL' "$out" || fail "the page found faults"
grep -q '^DONE' "$out" || fail "the page did not finish"
[[ $(grep -c '^PASS late reply ' "$out") -eq $rounds ]] || fail "not every interview was answered late and whole"
echo "PASS late replies"
