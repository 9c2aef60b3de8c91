#!/usr/bin/env bash
# A window button's tooltip never outlives what the button does: with the
# pointer resting on "Maximize window" until its tooltip shows, the window is
# maximised (once by the window manager, once by a click on the button); the
# button then says "Restore window", and no tooltip window of the program is
# left on screen (the web view's own tooltip, made from a title, stayed where
# it showed, mid-page, saying "Maximize"). Leaves screenshots in ARTIFACTS.
BUILD=$1
ARTIFACTS=$2
source "$(dirname "$0")/lib.sh"

mkdir -p "$ARTIFACTS"
start_on_page

# Every window of the program on screen besides its own main window: tooltips and other popups.
popups() {
  local id
  for id in $(xdotool search --onlyvisible --class . 2>/dev/null || true); do
    [[ $id == "$window" ]] && continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' &&
      echo "$id $(xwininfo -id "$id" | grep -E 'Absolute|Width|Height' | tr -s ' ' | tr '\n' ' ')"
  done
  return 0
}

for way in window-manager button; do
  xdotool windowsize --sync "$window" 1180 820 2>/dev/null || true
  "$support/atspi" wait "Maximize window" 20 || fail "$way: the window does not start unmaximised"
  read -r x y w h < <("$support/atspi" extents "Maximize window") || fail "$way: no maximise button"
  # Onto the button, then resting there as long as a tooltip takes to show.
  xdotool mousemove $((x + w / 2 - 2)) $((y + h / 2)) sleep 0.2 mousemove $((x + w / 2)) $((y + h / 2)) sleep 2
  import -window "$window" "$ARTIFACTS/tooltip-$way-hover.png" 2>/dev/null || true
  if [[ $way == window-manager ]]; then
    wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
  else
    xdotool click 1
  fi
  "$support/atspi" wait "Restore window" 20 || fail "$way: the button does not say \"Restore window\" once maximised"
  sleep 1.5
  import -window root "$ARTIFACTS/tooltip-$way-maximised.png" 2>/dev/null || true
  left=$(popups)
  [[ -z $left ]] || fail "$way: a tooltip window is left on screen after maximising: $left"
  wmctrl -i -r "$window" -b remove,maximized_vert,maximized_horz
  "$support/atspi" wait "Maximize window" 20 || fail "$way: the button does not say \"Maximize window\" once restored"
  xdotool mousemove 5 5
done
echo "PASS window tooltip: maximised by the window manager or the button, no tooltip of the old state is left"
