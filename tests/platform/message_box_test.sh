#!/usr/bin/env bash
# The message box as a person meets it: a dialog titled "Quellmar" appears, holds the program until
# it is answered, and goes away with OK (the Return key). Runs inside tests/support/with-xvfb.
#   message_box_test.sh SHOW_MESSAGE_PROGRAM [LAUNCHER...]
set -euo pipefail
program=$1
shift
"$@" "$program" "Could not acquire the Quellmar workspace lock.
Observation has not started. 100% sure" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quellmar$' | head -n 1)
[[ -n $window ]] || { echo "no window titled Quellmar"; exit 1; }
sleep 0.5
kill -0 "$pid" || { echo "the program did not wait for the user"; exit 1; }

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key Return
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the dialog did not close on OK"
  exit 1
fi
wait "$pid"
echo "message box shown and dismissed"
