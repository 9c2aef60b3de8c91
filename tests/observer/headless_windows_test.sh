#!/usr/bin/env bash
# quellmar-headless.exe under Wine, as the Windows program runs it: the observation loop records
# Wine's notepad through the real Win32 sampler (with its title when allowed, an anonymous gap when
# not), the workspace file holds it, and ai_status reaches a loopback stand-in for Ollama through
# WinHTTP, on a port of its own that the driver is given.
#   headless_windows_test.sh HEADLESS_EXE LAUNCHER...
set -euo pipefail
headless=$1
shift
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [[ -f $work/err ]] && cat "$work/err"
  exit 1
}

# A stand-in for Ollama on a free loopback port, with one supported model; it says which port it got.
mkfifo "$work/ollama.port"
node -e '
  const server = require("http").createServer((req, res) => {
    res.setHeader("Content-Type", "application/json");
    if (req.url === "/api/tags") res.end(JSON.stringify({models: [{name: "gemma4:e4b-it-q4_K_M", size: 1000, digest: "a".repeat(64)}]}));
    else if (req.url === "/api/show") res.end(JSON.stringify({details: {format: "gguf"}}));
    else { res.statusCode = 404; res.end("{}"); }
  });
  server.listen(0, "127.0.0.1", () => require("fs").writeFileSync(process.argv[1], server.address().port + "\n"));' "$work/ollama.port" &
pids+=($!)
read -r -t 120 ollama_port <"$work/ollama.port" || fail "the Ollama stand-in did not start"

"$@" notepad.exe &
pids+=($!)

brief='{\"schemaVersion\":1,\"id\":\"brief-1\",\"title\":\"Weekly report\",\"createdAt\":\"2026-10-04T12:00:00Z\",\"status\":\"draft\",\"mode\":\"adaptive-guide\",\"answers\":{\"task\":\"Combine three reports\"},\"steps\":[\"Open the reports\"],\"openQuestions\":[]}'

# run_headless NAME ALLOWED_APP: observes with that scope until the file holds a sample, then stops.
run_headless() {
  local name=$1 app=$2 expect=$3
  local root=$work/$name
  mkdir -p "$root"
  mkfifo "$work/$name.in"
  "${launcher[@]}" "$headless" --root "Z:${root//\//\\}" --sampler x11 --ollama-url "http://127.0.0.1:$ollama_port" <"$work/$name.in" >"$work/$name.out" 2>"$work/err" &
  local pid=$!
  exec 3>"$work/$name.in"
  printf '%s\n' "{\"id\":1,\"cmd\":\"import_brief\",\"args\":{\"json\":\"$brief\"}}" >&3
  printf '%s\n' "{\"id\":2,\"cmd\":\"start_observation\",\"args\":{\"briefId\":\"brief-1\",\"allowedApps\":[\"$app\"],\"captureTitles\":true,\"consent\":true}}" >&3
  local found=no
  # Wine starting the program on a busy machine may take its time; the limit only ends a failed run.
  local end=$((SECONDS + 150))
  while ((SECONDS < end)); do
    if grep -q "$expect" "$root/workspace.json" 2>/dev/null; then
      found=yes
      break
    fi
    sleep 0.2
  done
  printf '%s\n' '{"id":3,"cmd":"stop_observation"}' '{"id":4,"cmd":"ai_status","args":{"mode":"local","model":"gemma4:e4b-it-q4_K_M"}}' >&3
  exec 3>&-
  wait "$pid" || fail "$name: quellmar-headless.exe ended with $?"
  [[ $found == yes ]] || fail "$name: the workspace never held $expect: $(cat "$root/workspace.json")"
  for id in 1 2 3 4; do
    grep -q "^{\"id\":$id,\"ok\":true" "$work/$name.out" || fail "$name: command $id: $(cat "$work/$name.out")"
  done
}

launcher=("$@")
run_headless allowed notepad.exe '"title": "Untitled - Notepad"'
grep -q '"process": "notepad.exe"' "$work/allowed/workspace.json" || fail "no focus event for notepad.exe"
grep -q '"available":true' "$work/allowed.out" || fail "ai_status did not reach the local stand-in: $(cat "$work/allowed.out")"

run_headless outside excel.exe '"kind": "scope-gap"'
! grep -qi 'notepad' "$work/outside/workspace.json" || fail "an application outside the scope left a trace"
echo "PASS quellmar-headless.exe: notepad observed in scope, a gap outside it, ai_status over WinHTTP"
