#!/usr/bin/env bash
# The check mode ends by itself with exit code 0 after its 8 s, never shows its
# window, takes no lock (it runs beside a normal instance) and writes a result
# file that says the page's check run passed.
BUILD=$1
source "$(dirname "$0")/lib.sh"

"$BUILD/quellmar" & normal=$!
cleanup_pids+=("$normal")
wait_for_window "$WINDOW_TITLE" 60 >/dev/null || fail "the normal instance shows no window"

result=$TMPDIR/quellmar-qa-result.json
# The page's check sequence must finish within the run's 8 s, which a machine busy with other
# builds may not allow. A run cut short gets another; a real fault fails every one of them.
for attempt in 1 2 3 4 5; do
  rm -rf "$TMPDIR"/quellmar-qa-*
  started=$SECONDS
  "$BUILD/quellmar" --qa-smoke & check=$!
  sleep 3
  # xdotool gives up when a window vanishes while it looks at it: ask again then.
  for _ in 1 2 3; do
    windows=$(xdotool search --onlyvisible --name "$WINDOW_TITLE" 2>/dev/null) && break
  done
  visible=$(wc -l <<<"$windows")
  [[ $visible -eq 1 ]] || fail "the check run shows a window ($visible visible)"
  # The limit only ends a run that hangs: a busy machine may start the program slowly.
  wait_for_exit "$check" 60
  elapsed=$((SECONDS - started))
  [[ $rc -eq 0 ]] || fail "the check run ended with $rc"
  ((elapsed >= 8)) || fail "the check run ended after $elapsed s, before its 8 s"
  [[ -f $result ]] || fail "no result file"
  grep -q '"passed":true' "$result" && break
  echo "check run $attempt did not pass within its 8 s: $(cat "$result")" >&2
done

root=$(find "$TMPDIR" -maxdepth 1 -type d -name "quellmar-qa-*")
[[ $(basename "$root") =~ ^quellmar-qa-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
  fail "the check root is named $(basename "$root")"
pattern='^\{"briefs":1,"events":([5-9]|[1-9][0-9]+),"exportsRemainingAfterDelete":0,"passed":true,"qaMode":true,"realForegroundApiUsed":false,"root":"'"$root"'","sessions":1,"stopped":true\}$'
[[ $(cat "$result") =~ $pattern ]] || fail "result file: $(cat "$result")"
[[ $(cat "$root/qa.completed") == synthetic-native-ui-pass ]] || fail "marker: $(cat "$root/qa.completed")"
[[ ! -e $WORKSPACE/qa.completed ]] || fail "the check run touched the user's workspace"
kill -0 "$normal" || fail "the normal instance ended"
echo "PASS check mode in ${elapsed} s: $(cat "$result")"
