#!/usr/bin/env bash
# The real quellmar.exe under Wine with the tests' stand-in WebView2 runtime (a WebView2Loader.dll
# of the tests beside a copy of the program in a folder of the test's own): its window as a person
# meets it, and the page's part played through the stand-in's command file. The stand-in logs what
# the program asked of it (standin-log.txt); each wait is for a line of that log or for the program
# to end, with a bound a busy machine's Wine stays far inside.
#   windows_program_standin_test.sh CASE QUELLMAR_EXE STANDIN_DLL MESSAGE_BOX_TEXT_EXE WINE_RUN PREFIX
# CASE: window (serving, the first size, the page's calls, dragging, edges left of and above the
#       screen, a scale change, the close from the taskbar), first-paint (dark before the page
#       paints, the page's own close), session-close (a running session stopped by either close,
#       the web view closed before its window, a failure as it closes no crash), page-process (a
#       busy page waited for, a page process that goes reloaded, a browser process that goes ends
#       the program with its message), end-session (a sign-out stops the session before the
#       process may end; one that another program refuses goes on), context-menu (only editing
#       items, only where there is something to edit), confirm (the person's OK and Cancel reach
#       the page), start-refusals (a handler or filter the web view refuses stops the start; a
#       request without an answer is refused), small-screen (the first size inside a small work
#       area; PREFIX is a prefix of this case's own), high-dpi (the first size at 144 DPI on a large and a laptop screen; PREFIX is a
#       prefix of this case's own, its scale set here).
set -uo pipefail
case_name=$1 exe=$2 standin=$3 box_text=$4 wine_run=$5 prefix=$6
source "$(dirname "$0")/wine_program.sh"

"$wine_run" "$prefix" cmd.exe /c exit >/dev/null 2>&1
work=$(mktemp -d "$prefix/drive_c/quellmar-standin-test.XXXXXX")
# A case that failed leaves no program behind (the stand-in ends it, a box or not) and keeps its
# folder, the log and screenshots in it, for a look.
finish() {
  if [[ -n ${program_pid:-} ]] && kill -0 "$program_pid" 2>/dev/null; then
    say terminate
    wait_program
  fi
  if ((failures == 0)); then rm -rf "$work"; else echo "the case's folder: $work"; fi
}
trap finish EXIT
app=$work/app
log=$app/standin-log.txt
commands=$app/standin-commands.txt
DARK=0D0E12
PAGE=F4F4F0
BRIEF='{\"schemaVersion\":1,\"id\":\"brief-1\",\"title\":\"Monthly totals\",\"createdAt\":\"2026-10-04T12:00:00Z\",\"status\":\"draft\",\"mode\":\"adaptive-guide\",\"answers\":{\"task\":\"Combine three reports\"},\"steps\":[\"Open the reports\"],\"openQuestions\":[]}'

# A fresh copy of the program with the stand-in, data folders of its own, and LINES (the
# stand-in's set-up, e.g. hold-page) written before it starts.
launch() {
  rm -rf "$app" "$work/local"
  mkdir -p "$app" "$work/local"
  cp "$exe" "$app/quellmar.exe"
  cp "$standin" "$app/WebView2Loader.dll"
  : >"$commands"
  local line
  for line in "$@"; do say "$line"; done
  seen=0
  start_program "$work/local" "$app/quellmar.exe"
}

say() { printf '%s\n' "$*" >>"$commands"; }

# wait_log REGEX WHAT: the next line of the log, after those already waited for, that matches; it
# is left in $line. A failure of the case when the program ends or minutes pass without it.
wait_log() {
  local pattern=$1 what=$2 deadline=$((SECONDS + 240)) found
  ((failures == 0)) || return 1  # after a failure, nothing more is waited for
  while ! found=$(tail -n +$((seen + 1)) "$log" 2>/dev/null | grep -n -E -m 1 -- "$pattern"); do
    if ! kill -0 "$program_pid" 2>/dev/null || ((SECONDS >= deadline)); then
      # The line may have come as the program ended.
      found=$(tail -n +$((seen + 1)) "$log" 2>/dev/null | grep -n -E -m 1 -- "$pattern") && break
      fail "$what: the stand-in never logged /$pattern/; its log ends: $(tail -n 20 "$log" 2>/dev/null | cut -c1-240)"
      return 1
    fi
    sleep 0.1
  done
  seen=$((seen + ${found%%:*}))
  line=${found#*:}
}

# A call of the page, as its bridge posts it; waits for the reply and leaves it in $line.
page_call() { # page_call ID COMMAND ARGS_JSON WHAT
  say "message {\"id\":\"$1\",\"command\":\"$2\",\"args\":$3}"
  wait_log "^posted \\{\"id\":\"$1\"," "$4"
}

# field NAME TEXT: the value of NAME=... in a log line.
field() { sed -nE "s/.*(^| )$1=([^ ]*).*/\\2/p" <<<"$2"; }

# The program ends by itself, with exit code 0 and no message waiting for a person.
expect_end() {
  local what=$1
  wait_program
  if [[ $code == 'did not end' ]]; then
    fail "$what: the program did not end; it shows: $(read_message_box)"
    wait_program
  fi
  [[ $code == 0 ]] || fail "$what: exit code $code"
}

session_status() { # the statuses of the workspace's sessions, newest first
  grep -oE '"status": "(active|paused|stopped|interrupted)"' "$work/local/Quellmar/workspace/workspace.json" |
    sed -E 's/.*"([a-z]+)"$/\1/' | tr '\n' ' '
}

# report: the window's and the view's lines, in $window_line and $view_line.
report() {
  say report
  wait_log '^window rect=' "$1: the window's report" && window_line=$line
  wait_log '^view ' "$1: the view's report" && view_line=$line
}

# The view's rectangle for a client area of WxH at DPI: inset by the resize border.
expect_view_inset() { # expect_view_inset WHAT CLIENT_WxH BORDER
  local what=$1 width=${2%x*} height=${2#*x} border=$3
  local wanted="$border,$border,$((width - border)),$((height - border))"
  [[ $(field rect "$view_line") == "$wanted" ]] || fail "$what: the view is at $(field rect "$view_line"), not $wanted"
  [[ $(field visible "$view_line") == 1 ]] || fail "$what: the view is not visible: $view_line"
}

# earlier REGEX: the first line before the last one waited for that matches, in $line (empty when
# none): what must have come before a state the test waited for, checked without waiting for it.
earlier() { line=$(head -n "$seen" "$log" | grep -E -m 1 -- "$1"); }

# What the program gives the controller before its page (the colour, its visibility).
expect_controller_set_up() {
  earlier '^background '
  [[ $line == 'background 255,13,14,18' ]] || fail "the controller's background colour: ${line:-never set}"
  earlier '^visible '
  [[ $line == 'visible 1' ]] || fail "the controller: ${line:-never made visible}"
}

# The page is served through the program's own handler, with the page's settings and filter in place.
expect_served() {
  wait_log '^page-shown' "the page shown" || return
  earlier '^environment '
  [[ $(field background-variable "$line") == FF$DARK ]] ||
    fail "WEBVIEW2_DEFAULT_BACKGROUND_COLOR was $(field background-variable "$line") when the environment was made"
  [[ $(field user-data "$line") == "$(windows_path "$work/local")\\Quellmar\\webview" ]] ||
    fail "the web view's data folder is $(field user-data "$line")"
  expect_controller_set_up
  earlier '^settings '
  local setting
  for setting in zoom-control=0 status-bar=0 dev-tools=0 web-messages=1 default-script-dialogs=0 browser-accelerator-keys=0; do
    [[ " $line " == *" $setting "* ]] || fail "settings: not $setting in: $line"
  done
  earlier '^filter '
  [[ $line == 'filter * context=0 source-kinds=4294967295' ]] || fail "the request filter: $line"
  earlier '^served /index.html '
  [[ $line == 'served /index.html status=200 type=text/html '*' policy=yes' ]] || fail "the page: $line"
  local refused
  refused=$(grep -E '^served ' "$log" | grep -vE ' status=200 .* policy=yes$' || true)
  [[ -z $refused ]] || fail "page files not served whole: $refused"
}

# The first rectangle inside the monitor's work area: the asked size where it fits, else as large
# as the work area allows. expect_inside_work_area WHAT WANTED_WxH (pixels at the monitor's scale)
expect_inside_work_area() {
  local what=$1 want_w=${2%x*} want_h=${2#*x} wl wt wr wb l t r b
  report "$what"
  IFS=, read -r wl wt wr wb <<<"$(field work "$window_line")"
  IFS=, read -r l t r b <<<"$(field rect "$window_line")"
  ((want_w > wr - wl)) && want_w=$((wr - wl))
  ((want_h > wb - wt)) && want_h=$((wb - wt))
  ((l >= wl && t >= wt && r <= wr && b <= wb)) || fail "$what: the window $l,$t,$r,$b is not inside the work area $wl,$wt,$wr,$wb"
  [[ $(field size "$window_line") == "${want_w}x$want_h" ]] || fail "$what: the first size is $(field size "$window_line"), not ${want_w}x$want_h"
  expect_view_inset "$what" "$(field client "$window_line")" "$3"
}

# screenshot FILE: the whole display as the person sees it.
screenshot() { import -window root "$1"; }
pixels() { # pixels FILE X,Y...: the colours there, as RRGGBB words
  local file=$1 format='' point
  shift
  for point in "$@"; do format+="%[hex:p{$point}] "; done
  convert "$file" -format "$format" info:-
}

case $case_name in
  window)
    launch
    expect_served
    page_call t:1 snapshot '{}' "a snapshot" && [[ $line == *'"envelope":{"ok":true,'* ]] || fail "the snapshot: $line"
    page_call t:2 plugin:window\|hide '{"label":"main"}' "a window action the page may not ask" &&
      [[ $line == *'"ok":false'* ]] || fail "hiding the window was not refused: $line"

    report "the first size"
    [[ $(field size "$window_line") == 1180x820 && $(field dpi "$window_line") == 96 ]] ||
      fail "the first size at 96 DPI: $window_line"
    expect_view_inset "the first size" "$(field client "$window_line")" 6

    # A press on the page's title bar moves the window: the view lets go of the pointer before the
    # system's move starts, as a caption press would find it.
    IFS=, read -r left top right bottom <<<"$(field rect "$window_line")"
    press_x=$((left + 300)) press_y=$((top + 20))
    xdotool mousemove "$press_x" "$press_y" mousedown 1
    wait_log '^window-move-asked ' "the page's drag" &&
      [[ $(field hit "$line") == 2 && $(field capture "$line") == none ]] ||
      fail "the move began as $line (want hit=2, HTCAPTION, with the pointer let go)"
    xdotool mousemove "$((press_x + 40))" "$((press_y + 30))" mouseup 1
    moved="$((left + 40)),$((top + 30)),$((right + 40)),$((bottom + 30))"
    deadline=$((SECONDS + 240))
    while report "after the drag" && [[ $(field rect "$window_line") != "$moved" ]] && ((SECONDS < deadline)); do
      :
    done
    [[ $(field rect "$window_line") == "$moved" ]] || fail "the drag left the window at $(field rect "$window_line"), not $moved"

    # A window partly left of or above the screen's origin gets points of negative coordinates.
    say 'move-window -300 100'
    say 'hit-test -298 500'
    wait_log '^hit-test -298 500 = ' "a hit test left of the screen" && [[ $line == *' = 10' ]] ||
      fail "the left edge left of the screen is not HTLEFT (10): $line"
    say 'move-window 60 -200'
    say 'hit-test 600 -198'
    wait_log '^hit-test 600 -198 = ' "a hit test above the screen" && [[ $line == *' = 12' ]] ||
      fail "the top edge above the screen is not HTTOP (12): $line"
    say 'move-window 20 20'

    # Moved to a monitor at 144 DPI: the suggested rectangle is taken, the view's inset rescaled.
    # (From a size whose 150 % still fits this screen: no window grows past the screen's size.)
    say 'resize-window 840 640'
    say 'dpi-changed 144'
    suggested=none
    wait_log '^dpi-changed 144 ' "a scale change" && suggested=$(field suggested "$line")
    report "after the scale change"
    [[ $(field rect "$window_line") == "$suggested" ]] ||
      fail "after WM_DPICHANGED the window is at $(field rect "$window_line"), not the suggested $suggested"
    expect_view_inset "after the scale change" "$(field client "$window_line")" 9

    say close-window
    wait_log '^window-destroyed ' "the window closed from the taskbar"
    expect_end "the close from the taskbar"
    ;;

  first-paint)
    # The page is held back: what shows is what the program and the runtime paint before it.
    launch hold-page
    wait_log '^page-held' "the page held back"
    expect_controller_set_up
    report "before the page"
    IFS=, read -r left top right bottom <<<"$(field rect "$window_line")"
    mid_x=$(((left + right) / 2)) mid_y=$(((top + bottom) / 2))
    # The resize border is the window's own paint; the rest is the view's.
    points=("$((left + 2)),$mid_y" "$mid_x,$((top + 2))" "$((right - 3)),$mid_y" "$((left + 12)),$((top + 12))" "$mid_x,$mid_y")
    deadline=$((SECONDS + 240))
    # Until the window is on the display at all (the X server maps and paints it a little later).
    while screenshot "$work/before.png" && colours=$(pixels "$work/before.png" "${points[@]}") &&
      [[ $colours == *000000* ]] && ((SECONDS < deadline)); do
      sleep 0.2
    done
    [[ $colours == "$DARK $DARK $DARK $DARK $DARK " ]] ||
      fail "before the page painted, the window shows $colours at ${points[*]} (want $DARK; $work/before.png)"
    say show-page
    wait_log '^page-shown' "the page shown"
    # The screenshot shows the window: the page painted over the dark view.
    while screenshot "$work/after.png" && colours=$(pixels "$work/after.png" "$((left + 100)),$((top + 100))") &&
      [[ $colours != "$PAGE " ]] && ((SECONDS < deadline)); do
      sleep 0.2
    done
    [[ $colours == "$PAGE " ]] || fail "the shown page is not on the screenshot: $colours at $((left + 100)),$((top + 100))"

    # The page's close runs after the web view's event that asked for it, never inside it; a
    # reply still on its way when the window goes is not sent to the closed web view. (One write:
    # the stand-in delivers both calls before the program's loop runs again.)
    printf '%s\n' 'message {"id":"t:close","command":"plugin:window|close","args":{"label":"main"}}' \
      'message {"id":"t:late","command":"snapshot","args":{}}' >>"$commands"
    wait_log '^posted \{"id":"t:close",' "the page's close" &&
      [[ $line == *'"envelope":{"ok":true,"value":null}'* ]] || fail "the page's close: $line"
    wait_log '^window-destroyed ' "the window closed by the page" &&
      [[ $(field in-event "$line") == 0 ]] || fail "the window went inside the web view's event: $line"
    expect_end "the page's close"
    late=$(grep -E '^call-after-close ' "$log")
    [[ -z $late ]] || fail "the program used the web view after its window went: $late"
    ;;

  session-close)
    # The browser process reported gone as the web view closes: part of the close, not a crash.
    for way in page taskbar failing; do
      if [[ $way == failing ]]; then launch 'fail-as-closing browser-exited'; else launch; fi
      wait_log '^page-shown' "$way: the page shown" || continue
      page_call "$way:1" import_brief "{\"json\":\"$BRIEF\"}" "$way: a brief imported"
      page_call "$way:2" start_observation \
        '{"briefId":"brief-1","allowedApps":["excel.exe"],"captureTitles":false,"consent":true}' "$way: observing"
      [[ $line == *'"envelope":{"ok":true,"value":"'* ]] || fail "$way: the session did not start: $line"
      [[ $(session_status) == 'active ' ]] || fail "$way: before the close the sessions are: $(session_status)"
      if [[ $way == page ]]; then
        say "message {\"id\":\"$way:3\",\"command\":\"plugin:window|close\",\"args\":{\"label\":\"main\"}}"
      else
        say close-window
      fi
      # The web view is closed while its window is there, then the window goes.
      wait_log '^window-destroyed ' "$way: the window closed" &&
        [[ $(field controller "$line") == closed ]] || fail "$way: the window went before its web view: $line"
      earlier '^controller-close '
      [[ $line == 'controller-close window=there in-event=0 was=open' ]] || fail "$way: the web view's close: $line"
      expect_end "$way: the close with a session running"
      [[ $(session_status) == 'stopped ' ]] || fail "$way: after the close the sessions are: $(session_status)"
    done
    ;;

  page-process)
    launch
    wait_log '^page-shown' "the page shown"
    page_call t:1 import_brief "{\"json\":\"$BRIEF\"}" "a brief imported"
    page_call t:2 start_observation \
      '{"briefId":"brief-1","allowedApps":["excel.exe"],"captureTitles":false,"consent":true}' "observing"
    # A busy page (a long script, a machine busy loading a model) is waited for: no reload.
    say 'process-failed render-unresponsive'
    wait_log '^run process-failed render-unresponsive' "a busy page reported"
    from=$seen
    wait_log '^done process-failed' "a busy page reported"
    [[ -z $(sed -n "${from},${seen}p" "$log" | grep '^navigate ') ]] || fail "a busy page was loaded again"
    page_call t:3 snapshot '{}' "the waited-for page still answered" &&
      [[ $line == *'"envelope":{"ok":true,'* ]] || fail "the page's call after it was busy: $line"
    # The page's process went: the same page again, served anew.
    say 'process-failed render-exited'
    wait_log '^navigate https://quellmar.localhost/index.html$' "the page loaded again after its process went"
    wait_log '^served /index.html status=200' "the page served again"
    wait_log '^page-shown' "the page shown again"
    # The browser process went: the web view is dead, the session is stopped, the person is told.
    say 'process-failed browser-exited'
    text=$(read_message_box)
    [[ $text == 'Quellmar had to close: '*'Start Quellmar again to go on.' ]] ||
      fail "after the browser process went the message is: ${text:-none}"
    expect_end "the browser process gone"
    [[ $(session_status) == 'stopped ' ]] || fail "after the browser process went the sessions are: $(session_status)"
    ;;

  end-session)
    # A sign-out, shutdown or update restart: no WM_CLOSE comes, and the process may end as soon as
    # WM_ENDSESSION returns; the runtime ends its browser process meanwhile, which is no failure.
    for way in ends refused; do
      launch
      wait_log '^page-shown' "$way: the page shown" || continue
      page_call "$way:1" import_brief "{\"json\":\"$BRIEF\"}" "$way: a brief imported"
      page_call "$way:2" start_observation \
        '{"briefId":"brief-1","allowedApps":["excel.exe"],"captureTitles":false,"consent":true}' "$way: observing"
      if [[ $way == ends ]]; then
        say 'end-session browser-exits'
        wait_log '^query-end-session answer=1$' "the program agrees that the session ends"
        wait_log '^end-session ends=1 returned window=gone$' "WM_ENDSESSION returned with the window closed and no box"
        wait_log '^process-ended-by-session' "the process ended with the session"
        wait_program
        [[ $(session_status) == 'stopped ' ]] || fail "after the sign-out the sessions are: $(session_status)"
      else
        # Another program said no: the session goes on, and the browser process that went counts.
        say 'end-session browser-exits refused'
        wait_log '^end-session ends=0 returned window=there$' "the session goes on"
        text=$(read_message_box)
        [[ $text == 'Quellmar had to close: '*'Start Quellmar again to go on.' ]] ||
          fail "after a refused sign-out the browser process that went shows: ${text:-no message}"
        expect_end "the browser process gone while a sign-out was refused"
        [[ $(session_status) == 'stopped ' ]] || fail "after the refused sign-out the sessions are: $(session_status)"
      fi
    done
    ;;

  context-menu)
    launch
    wait_log '^page-shown' "the page shown"
    earlier '^registered '
    [[ " $line " == *' ContextMenuRequested '* ]] || fail "no context menu handler: $line"
    # PLACE|the runtime's items|what shows ("-" a separator, none: no menu at all)
    for c in 'editable|back,forward,reload,-,cut,copy,paste,-,selectAll,-,saveAs,print,share,inspectElement|cut,copy,paste,-,selectAll' \
      'selection|back,reload,-,copy,-,print,saveAs|copy' \
      'plain|back,forward,reload,-,saveAs,print,share,inspectElement|none'; do
      IFS='|' read -r place items shows <<<"$c"
      say "context-menu $place $items"
      wait_log '^context-menu ' "a right-click on $place" && [[ $(field shown "$line") == "$shows" ]] ||
        fail "a right-click on $place shows $(field shown "$line"), not $shows"
    done
    say close-window
    expect_end "the close"
    ;;

  start-refusals)
    # What the web view refuses to register stops the start with the reason; a refused newer
    # filter is no refusal while the older one is there.
    for refused in WebMessageReceived WebResourceRequested NavigationStarting \
      'AddWebResourceRequestedFilterWithRequestSourceKinds AddWebResourceRequestedFilter'; do
      lines=()
      for name in $refused; do lines+=("refuse $name"); done
      launch "${lines[@]}"
      text=$(read_message_box)
      [[ $text == 'Could not start Quellmar: '* ]] || fail "with $refused refused the program shows: ${text:-no message}"
      expect_end "the start with $refused refused"
      ! grep -q '^page-shown' "$log" || fail "with $refused refused the page was shown"
    done
    launch 'refuse AddWebResourceRequestedFilterWithRequestSourceKinds'
    wait_log '^filter ' "the older filter" && [[ $line == 'filter * context=0 source-kinds=unset' ]] ||
      fail "with the newer filter refused: $line"
    wait_log '^page-shown' "the page shown through the older filter"
    # A request whose answer cannot be made is refused, never let go on to the network.
    say refuse-responses
    say 'process-failed render-exited'
    wait_log '^served /index.html ' "the page asked again with no response to be made" &&
      [[ $(field status "$line") =~ ^4[0-9][0-9]$ ]] || fail "a request without its answer: $line"
    say close-window
    expect_end "the close"
    ;;

  small-screen)
    # Screens smaller than the first size: the window opens inside the work area, as large as it
    # allows. PREFIX is this case's own: a virtual desktop's size stays the prefix's screen.
    for screen in 1024x768 1366x768; do
      launcher=(explorer "/desktop=quellmar-small,$screen")
      launch
      wait_log '^page-shown' "$screen: the page shown" || continue
      expect_inside_work_area "$screen" 1180x820 6
      say close-window
      wait_log '^window-destroyed ' "$screen: the window closed"
      wait_program
    done
    ;;

  confirm)
    launch
    wait_log '^page-shown' "the page shown"
    question='Remove this brief? Existing sessions keep their original brief snapshot.'
    for answer in Return:1 Escape:0; do
      say "confirm $question"
      text=$(read_message_box "${answer%:*}")
      [[ $text == "$question" ]] || fail "confirm(): the box reads: ${text:-none}"
      wait_log '^dialog confirm accepted=' "confirm() answered with ${answer%:*}" &&
        [[ $line == "dialog confirm accepted=${answer#*:}" ]] || fail "confirm() answered with ${answer%:*}: $line"
    done
    say close-window
    expect_end "the close after the dialogs"
    ;;

  high-dpi)
    # This prefix is the case's own: its scale is a setting of the whole prefix. Its screen is
    # a virtual desktop larger than the window at 150 %, so the size is not held to a screen.
    "$wine_run" "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
    # The screens: one larger than the window at 150 %, and a 1920 x 1080 laptop at 150 %.
    for screen in 2400x1800 1920x1080; do
      launcher=(explorer "/desktop=quellmar-hidpi,$screen")
      launch
      wait_log '^page-shown' "$screen: the page shown at 144 DPI" || continue
      expect_inside_work_area "$screen at 144 DPI" 1770x1230 9
      [[ $(field dpi "$window_line") == 144 ]] || fail "$screen: the window's scale: $window_line"
      say close-window
      wait_log '^window-destroyed ' "$screen: the window closed"
      wait_program
    done
    ;;

  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

((failures == 0)) && echo "$case_name: as expected"
exit $((failures > 0))
