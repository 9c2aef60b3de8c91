#!/usr/bin/env bash
# A right-click in the real window, as a person makes it: on the page it offers
# nothing (no Back, Forward, Stop or Reload that would throw an unsaved interview
# away); in a text field with a selection it offers only the editing items.
BUILD=$1
source "$(dirname "$0")/lib.sh"

start_quellmar
"$support/atspi" wait "Start an interview" 20 || fail "the welcome screen did not show"

click_on "Start an interview" 3
if menu=$("$support/atspi" menu 3 2>/dev/null); then
  fail "a right-click on the page offers a menu: $(paste -sd, <<<"$menu")"
fi

"$support/atspi" press "Start an interview" || fail "the interview cannot be opened"
field="Your message to the interviewer"
"$support/atspi" wait "$field" 10 || fail "the interview's message field did not show"
click_on "$field"
xdotool sleep 0.3 type --delay 20 'Every Friday'
xdotool key ctrl+a sleep 0.3
click_on "$field" 3
menu=$("$support/atspi" menu 5) || fail "a right-click on a selection in a text field offers no menu"
xdotool key Escape
allowed='^(Cut|Copy|Paste|Paste As Plain Text|Paste as Plain Text|Delete|Select All)$'
bad=$(grep -Ev "$allowed" <<<"$menu" || true)
[[ -z $bad ]] || fail "the text field's menu offers more than editing: $(paste -sd, <<<"$bad")"
grep -qx Copy <<<"$menu" && grep -qx 'Select All' <<<"$menu" ||
  fail "the text field's menu lacks Copy or Select All: $(paste -sd, <<<"$menu")"
echo "PASS context menu: nothing on the page; in a text field only $(paste -sd, <<<"$menu")"
