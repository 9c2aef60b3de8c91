#!/usr/bin/env bash
# The page's process dies (a crash, the memory killer, a kill): the window loads
# the page again and the person sees their workspace within seconds.
BUILD=$1
source "$(dirname "$0")/lib.sh"

seed_workspace "Invoice run" 1
start_quellmar
"$support/atspi" wait "Remove brief" 20 || fail "the workspace did not show"

for round in 1 2; do
  web=$(pgrep -P "$pid" -f WebKitWebProcess | head -n 1) || fail "round $round: no web process under $pid"
  kill -KILL "$web"
  "$support/atspi" gone "Remove brief" 10 || fail "round $round: the page still shows after its process was killed"
  "$support/atspi" wait "Remove brief" 20 || fail "round $round: the workspace did not come back: $(cat "$sandbox/out")"
  kill -0 "$pid" 2>/dev/null || fail "round $round: the program ended"
done
"$support/atspi" wait "Sessions 1" 5 || fail "the sessions count did not come back"
echo "PASS page process: killed twice, the workspace showed again each time"
