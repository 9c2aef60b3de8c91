#!/usr/bin/env bash
# The real quellmar.exe and WebView2 loader under Wine, which has no WebView2 Runtime: start-up ends
# in order with a message that names what is missing, exit code 0, and the instance lock released.
# Each run gets a local application data folder of its own inside the prefix. Runs on the display
# of the Wine run (DISPLAY), where a person would see the message box.
#   windows_program_wine_test.sh CASE QUELLMAR_EXE MESSAGE_BOX_TEXT_EXE WINE_RUN PREFIX
# CASE: missing-runtime (normal start, twice), missing-loader (the program alone in a folder),
#       check-mode (--qa-smoke: no message box, the reason on standard error).
set -euo pipefail
case_name=$1 exe=$2 box_text=$3 wine_run=$4 prefix=$5
source "$(dirname "$0")/wine_program.sh"
PREFIX_TEXT='Could not start Quellmar: '
ALREADY_OPEN='Quellmar is already open. Use the existing window to review or stop observation.'

# The prefix is made on first use; the folders below live inside it.
"$wine_run" "$prefix" cmd.exe /c exit >/dev/null 2>&1
work=$(mktemp -d "$prefix/drive_c/quellmar-program-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
# run_normal LABEL PROGRAM NEEDLE: one normal start that must end with the start failure naming NEEDLE.
run_normal() {
  local label=$1 program=$2 needle=$3 data text
  data=$work/local-$label
  mkdir -p "$data"
  start_program "$data" "$program"
  text=$(read_message_box)
  wait_program
  if [[ $code == 'did not end' ]]; then
    # Still waiting for a person: answer what it shows, so that it holds up no other test.
    fail "$label: did not end after its message; now it shows: $(read_message_box)"
    wait_program
  fi
  [[ -n $text ]] || { fail "$label: no message box titled Quellmar (exit code $code)"; return; }
  if [[ $text == *"$ALREADY_OPEN"* ]]; then
    fail "$label: the lock of an earlier start was not released: $text"
  elif [[ $text != "$PREFIX_TEXT"* ]]; then
    fail "$label: the message is not the start failure: $text"
  elif [[ $text != *"$needle"* ]]; then
    fail "$label: the message does not name $needle: $text"
  fi
  [[ $code == 0 ]] || fail "$label: exit code $code"
  # The workspace was opened in this run's own folder, so no run touched another's.
  [[ -d $data/Quellmar/workspace ]] || fail "$label: no workspace in its own LOCALAPPDATA: $(cd "$data" && find . | sort)"
}

case $case_name in
  missing-runtime)
    run_normal first "$exe" 'WebView2 Runtime'
    run_normal second "$exe" 'WebView2 Runtime'
    ;;
  missing-loader)
    mkdir "$work/alone"
    cp "$exe" "$work/alone/quellmar.exe"
    run_normal alone "$work/alone/quellmar.exe" 'WebView2Loader.dll'
    ;;
  check-mode)
    mkdir -p "$work/local-check"
    start_program "$work/local-check" "$exe" --qa-smoke
    wait_program
    if [[ $code == 'did not end' ]]; then
      # A box waiting for a person: answer it, so that it holds up no other test.
      fail "check mode: did not end by itself; message box: $(read_message_box)"
      wait_program
    fi
    err=$(tr -d '\r' <"$work/err")
    [[ $code == 0 ]] || fail "check mode: exit code $code"
    [[ $err == *"$PREFIX_TEXT"?* ]] || fail "check mode: no reason on standard error: $err"
    # Check mode works in a fresh temporary folder and never in the user's workspace.
    [[ ! -e $work/local-check/Quellmar ]] || fail "check mode: it touched the local application data folder"
    ;;
  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

((failures == 0)) && echo "$case_name: as expected"
exit $((failures > 0))
