#!/usr/bin/env bash
# A workspace file that does not load: the load-failure message, exit 0, the
# file byte for byte as it was, no window, and the lock given up again. Without
# any local application data folder: its own message, nothing written. Without
# a display: "Could not start Quellmar" on standard error, exit 0.
BUILD=$1
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORKSPACE"
printf '{"briefs": [\n' >"$WORKSPACE/workspace.json"
cp "$WORKSPACE/workspace.json" "$sandbox/original.json"

for attempt in 1 2; do # the second start proves the lock was released
  "$BUILD/quellmar" & pid=$!
  read_and_dismiss_dialog
  text=$dialog_text
  wait_for_exit "$pid" 60
  [[ $rc -eq 0 ]] || fail "start $attempt ended with $rc"
  head='Quellmar could not open its local workspace.'
  tail="Data folder: $WORKSPACE"$'\n\n''Your files have been preserved. Observation has not started. Repair or restore workspace.json before reopening the app.'
  [[ $text == "$head"$'\n\n'?*$'\n\n'"$tail" ]] || fail "start $attempt: dialog text: $text"
  cmp -s "$WORKSPACE/workspace.json" "$sandbox/original.json" || fail "the workspace file changed"
done
[[ ! -e $WORKSPACE/workspace.pending.json ]] || fail "a pending file was written"

# The runtime folder is left out: the accessibility bus keeps its sockets there.
files() { find "$sandbox" -path "$XDG_RUNTIME_DIR" -prune -o -print | sort; }
listing=$(files)
(cd "$sandbox" && exec env -u LOCALAPPDATA -u XDG_DATA_HOME -u HOME "$BUILD/quellmar") & pid=$!
read_and_dismiss_dialog
text=$dialog_text
wait_for_exit "$pid" 60
[[ $rc -eq 0 && $text == "Windows LOCALAPPDATA is required" ]] || fail "without a data folder: $rc, $text"
[[ $(files) == "$listing" ]] || fail "something was written without a data folder: $(diff <(echo "$listing") <(files))"

rm -rf "$WORKSPACE"
for mode in normal --qa-smoke; do
  args=()
  [[ $mode == --qa-smoke ]] && args=(--qa-smoke)
  env -u DISPLAY "$BUILD/quellmar" "${args[@]}" 2>"$sandbox/stderr" & pid=$!
  wait_for_exit "$pid" 60
  [[ $rc -eq 0 ]] || fail "$mode without a display ended with $rc"
  grep -q '^Quellmar: Could not start Quellmar: No display is available.$\|^Could not start Quellmar: No display is available.$' \
    "$sandbox/stderr" || fail "$mode without a display said: $(cat "$sandbox/stderr")"
done
echo "PASS broken workspace"
