# What the tests of the real quellmar.exe under Wine share: starting it with data folders of the
# test's own, reading and answering its message box as a person would, and waiting for its end.
# Sourced; the caller sets wine_run, prefix, box_text and work (a folder inside the prefix's drive C).
export LC_ALL=C.UTF-8

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

windows_path() { # a folder inside the prefix's drive C
  local rest=${1#"$prefix/drive_c/"}
  printf 'C:\\%s' "${rest//\//\\}"
}

# Wine sets LOCALAPPDATA (and the temp folders) from the prefix over whatever the Unix side passes,
# but a Windows parent's environment goes to its child unchanged: cmd sets them and starts the
# program, waits for it (cmd /c always does) and ends with its exit code.
# start_program LOCAL_APP_DATA PROGRAM [ARGS...]: runs in the background, standard error in $work/err.
# With launcher set (e.g. "explorer /desktop=NAME,1024x768") cmd runs inside that.
launcher=()
start_program() {
  local local_app_data=$1 program=$2
  shift 2
  local temp
  temp=$(windows_path "$work/temp")
  mkdir -p "$work/temp"
  "$wine_run" "$prefix" "${launcher[@]}" cmd.exe /c "set LOCALAPPDATA=$(windows_path "$local_app_data")&& set TEMP=$temp&& set TMP=$temp&& Z:${program//\//\\} $*" \
    2>"$work/err" &
  program_pid=$!
}

# The text of the message box on the display (Wine's box cannot copy it, so a program of ours
# reads it), then the box answered with a key (Return: OK; Escape: Cancel) as a person would.
# Empty when no box appears.
read_message_box() {
  local key=${1:-Return} text window
  text=$("$wine_run" "$prefix" "$box_text" 2>/dev/null | tr -d '\r') || return 0
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quellmar$' 2>/dev/null | head -n 1) || true
  if [[ -n $window ]]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    xdotool key "$key"
  fi
  printf '%s' "$text"
}

# wait_program: the exit code in $code, "did not end" when the program still runs after some minutes
# (a busy machine's Wine is slow, a program waiting for a person never ends).
wait_program() {
  local deadline=$((SECONDS + 240))
  while kill -0 "$program_pid" 2>/dev/null && ((SECONDS < deadline)); do
    sleep 0.2
  done
  if kill -0 "$program_pid" 2>/dev/null; then
    code='did not end'
  else
    code=0
    wait "$program_pid" || code=$?
  fi
}
