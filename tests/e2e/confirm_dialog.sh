#!/usr/bin/env bash
# The page's confirmations in the real window: the program's own dialog titled
# "Quellmar" with the page's text; Escape cancels and changes nothing, Return
# confirms.
BUILD=$1
source "$(dirname "$0")/lib.sh"

seed_workspace "Invoice run" 0
start_quellmar
briefs() { json_get "$WORKSPACE/workspace.json" 'len(d["briefs"])'; }

expected='Remove this brief? Existing sessions keep their original brief snapshot.'
click_on "Remove brief"
read_and_dismiss_dialog Escape
[[ $dialog_text == "$expected" ]] || fail "the confirmation reads: $dialog_text"
sleep 1
[[ $(briefs) == 1 ]] || fail "Escape removed the brief"
"$support/atspi" wait "Remove brief" 5 || fail "after Escape the brief no longer shows"

click_on "Remove brief"
read_and_dismiss_dialog Return
for _ in $(seq 50); do [[ $(briefs) == 0 ]] && break; sleep 0.2; done
[[ $(briefs) == 0 ]] || fail "Return did not remove the brief"
echo "PASS confirmation: titled Quellmar, \"$dialog_text\", Escape cancels, Return confirms"
