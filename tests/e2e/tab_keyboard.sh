#!/usr/bin/env bash
# The interview's tabs keep the keyboard after a pointer click, as a person uses
# them: a click on the tab that is already selected ("Interview"), then the
# Right arrow, selects and focuses "Draft brief". WebKitGTK does not focus a
# button that is clicked, so the page must.
BUILD=$1
source "$(dirname "$0")/lib.sh"

start_quellmar
"$support/atspi" press "Start an interview" 20 || fail "the interview cannot be opened"
"$support/atspi" has "page tab:Interview" selected 20 || fail "the interview opened without its tab selected"
click_on "page tab:Interview"
"$support/atspi" has "page tab:Interview" focused 10 || fail "a click on the selected tab left the focus off it"
xdotool key Right
"$support/atspi" has "page tab:Draft brief" selected 10 || fail "ArrowRight after the click did not select \"Draft brief\""
"$support/atspi" has "page tab:Draft brief" focused 10 || fail "ArrowRight after the click did not focus \"Draft brief\""
echo "PASS tab keyboard: a click on the selected tab keeps the focus there; ArrowRight selects and focuses \"Draft brief\""
