# Helpers for the end-to-end runs of the real program on a private display with a
# window manager (tests/support/with-xvfb, with-wm, gui-env). Sourced by each test:
#   BUILD=<build folder> source lib.sh
set -euo pipefail
support=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)
WINDOW_TITLE='Quellmar · Desktop preview'

fail() {
  echo "FAIL: $*"
  exit 1
}

# Each test has its own user folders, so its instance lock and workspace are its own.
sandbox=$(mktemp -d)
cleanup_pids=()
cleanup() {
  for pid in "${cleanup_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$sandbox"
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

# read_and_dismiss_dialog: waits for the message dialog, checks its title, prints
# its text, and presses its OK button by keyboard as a person would.
read_and_dismiss_dialog() {
  local id text
  id=$(wait_for_window '^Quellmar$' 15) || fail "no message dialog appeared"
  [[ $(window_title "$id") == Quellmar ]] || fail "the dialog's title is $(window_title "$id")"
  text=$("$support/read-dialog" 10) || fail "the dialog's text could not be read"
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers Return
  printf '%s' "$text"
}

# json_get FILE EXPRESSION: evaluates a Python expression over the parsed file `d`.
json_get() {
  /usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"
}
