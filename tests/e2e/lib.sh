# Helpers for the end-to-end runs of the real program on a private display with a
# window manager (tests/support/with-xvfb, with-wm, gui-env). Sourced by each test:
#   BUILD=<build folder> source lib.sh
set -Eeuo pipefail
support=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)
WINDOW_TITLE='Quellmar · Desktop preview'

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Any other command that ends the test through `set -e` names itself as well.
trap 'echo "FAIL: ${BASH_SOURCE[0]##*/} line $LINENO: \"$BASH_COMMAND\" ended with $?" >&2' ERR

# Each test has its own user folders, so its instance lock and workspace are its own.
sandbox=$(mktemp -d)
cleanup_pids=()
cleanup() {
  local status=$?
  for pid in "${cleanup_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${cleanup_pids[@]}"; do timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null || true; done
  # The web engine's helper processes can still be writing their caches for a
  # moment; a temporary folder left behind must not decide the test's outcome.
  for _ in 1 2 3 4 5; do
    rm -rf "$sandbox" 2>/dev/null && break
    sleep 0.5
  done
  exit "$status"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$sandbox/runtime TMPDIR=$sandbox/tmp LOCALAPPDATA=$sandbox/localappdata
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$LOCALAPPDATA"
WORKSPACE=$LOCALAPPDATA/Quellmar/workspace

# wait_for_window REGEX SECONDS: prints the id of the first visible window whose title matches.
wait_for_window() {
  local end=$((SECONDS + $2)) id
  while ((SECONDS < end)); do
    # xdotool gives up when a window vanishes while it looks: the loop asks again.
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [[ -n $id ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# wait_for_exit PID SECONDS: sets `rc` to the process's exit code, or fails the
# test when it runs on. Not in a subshell: only this shell can wait for its child.
wait_for_exit() {
  timeout "$2" tail --pid="$1" -f /dev/null || fail "process $1 did not end within $2 s"
  rc=0
  wait "$1" || rc=$?
}

window_title() {
  xprop -id "$1" _NET_WM_NAME | sed -E 's/^[^"]*"(.*)"$/\1/'
}

window_viewable() {
  xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# read_and_dismiss_dialog: waits for the message dialog, checks its title, sets
# `dialog_text` to its text, and presses its OK button by keyboard as a person
# would. Call it directly, not in $(...): a failure must end the test itself.
read_and_dismiss_dialog() {
  local id title end
  id=$(wait_for_window '^Quellmar$' 20) || fail "no message dialog appeared within 20 s"
  title=$(window_title "$id" 2>/dev/null) || true
  [[ $title == Quellmar ]] || fail "the dialog's title is \"$title\""
  dialog_text=$("$support/read-dialog" 20) || fail "the dialog's text could not be read within 20 s"
  # A key that arrives before the dialog has the focus goes nowhere: press
  # again while it stays, giving each press time to take effect.
  end=$((SECONDS + 20))
  while window_viewable "$id"; do
    ((SECONDS < end)) || fail "the dialog did not close on Return within 20 s"
    xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers Return || true
    for _ in $(seq 20); do
      window_viewable "$id" || break
      sleep 0.1
    done
  done
}

# json_get FILE EXPRESSION: evaluates a Python expression over the parsed file `d`.
json_get() {
  /usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"
}
