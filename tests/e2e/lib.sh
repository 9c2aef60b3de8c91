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
# test when it runs on; the limits given only end a run that hangs, never a slow one.
# Not in a subshell: only this shell can wait for its child.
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

# read_and_dismiss_dialog [KEY]: waits for the message dialog, checks its title,
# sets `dialog_text` to its text, and answers it by keyboard as a person would:
# Return (OK) unless KEY says otherwise. Call it directly, not in $(...): a
# failure must end the test itself.
read_and_dismiss_dialog() {
  local key=${1:-Return} id title end
  id=$(wait_for_window '^Quellmar$' 60) || fail "no message dialog appeared within 60 s"
  title=$(window_title "$id" 2>/dev/null) || true
  [[ $title == Quellmar ]] || fail "the dialog's title is \"$title\""
  dialog_text=$("$support/read-dialog" 60) || fail "the dialog's text could not be read within 60 s"
  # A key that arrives before the dialog has the focus goes nowhere: press
  # again while it stays, giving each press time to take effect.
  end=$((SECONDS + 60))
  while window_viewable "$id"; do
    ((SECONDS < end)) || fail "the dialog did not close on $key within 60 s"
    xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers "$key" || true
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

# seed_workspace TITLE SESSIONS: writes a workspace with one brief named TITLE and
# SESSIONS stopped observation sessions of it, each with a few events, through
# the real commands of the headless driver (fixed foreground sample).
seed_workspace() {
  local brief
  brief=$(/usr/bin/python3 -c 'import json,sys; print(json.dumps({"schemaVersion": 1, "id": "seeded-brief",
    "title": sys.argv[1], "createdAt": "2026-10-04T12:00:00Z", "status": "draft", "mode": "adaptive-guide",
    "answers": {k: "" for k in ["task", "frequency", "steps", "exceptions", "success", "approvals", "trigger",
    "effort"]}, "steps": [], "openQuestions": [], "clarifications": {}}))' "$1")
  mkdir -p "$WORKSPACE"
  {
    /usr/bin/python3 -c 'import json,sys; print(json.dumps({"id": 0, "cmd": "import_brief", "args": {"json": sys.argv[1]}}))' "$brief"
    for ((i = 1; i <= $2; i++)); do
      echo '{"id":'"$i"',"cmd":"start_observation","args":{"briefId":"seeded-brief","allowedApps":["excel.exe","outlook.exe"],"captureTitles":false,"consent":true}}'
      sleep 1.2
      echo '{"id":'"$i"'0,"cmd":"stop_observation","args":{}}'
    done
  } | "$BUILD/quellmar-headless" --root "$WORKSPACE" --sampler fixed >"$sandbox/seed.out" ||
    fail "seeding the workspace failed: $(cat "$sandbox/seed.out")"
  ! grep -q '"ok":false' "$sandbox/seed.out" || fail "seeding the workspace failed: $(cat "$sandbox/seed.out")"
}

# start_quellmar: starts the program (output in $sandbox/out), sets `pid`, and
# waits for its window.
start_quellmar() {
  "$BUILD/quellmar" >"$sandbox/out" 2>&1 &
  pid=$!
  cleanup_pids+=("$pid")
  wait_for_window "$WINDOW_TITLE" 20 >/dev/null || fail "no window: $(cat "$sandbox/out")"
}

# start_on_page: start_quellmar, then sets `window` to the window's id and waits until the page shows.
start_on_page() {
  start_quellmar
  window=$(wait_for_window "$WINDOW_TITLE" 5)
  "$support/atspi" wait "Start an interview" 20 || fail "the page did not show"
}

# click_on NAME [BUTTON]: a pointer click (button 1 unless given) in the middle
# of the object named NAME, found through the accessibility bus.
click_on() {
  local x y w h
  read -r x y w h < <("$support/atspi" extents "$1" 20) || fail "\"$1\" is not on screen"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) sleep 0.2 click "${2:-1}"
}
