#!/usr/bin/env bash
# One local interview in the real program's window: its page reports each step,
# the program checks what reached the fake Ollama server.
PROGRAM=$1
source "$(dirname "$0")/../../../e2e/lib.sh"

out=$sandbox/interview.out
"$PROGRAM" >"$out" 2>&1 & pid=$!
cleanup_pids+=("$pid")
wait_for_exit "$pid" 90
grep -E '^(PASS|FAIL)' "$out" || true
[[ $rc -eq 0 ]] || fail "the program ended with $rc: $(tail -n 20 "$out")"
echo "PASS interview"
