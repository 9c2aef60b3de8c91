#!/usr/bin/env bash
# quellmar-headless.exe under Wine takes a --root named in letters outside the ANSI code page, or in
# one that the code page would turn into another, and saves exactly there.
#   headless_names_windows_test.sh HEADLESS_EXE LAUNCHER...
set -euo pipefail
headless=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Wine hands the program its command line from UTF-8.
export LC_ALL=C.UTF-8
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

brief='{\"schemaVersion\":1,\"id\":\"brief-1\",\"title\":\"Weekly report\",\"createdAt\":\"2026-10-04T12:00:00Z\",\"status\":\"draft\",\"mode\":\"adaptive-guide\",\"answers\":{\"task\":\"Combine three reports\"},\"steps\":[\"Open the reports\"],\"openQuestions\":[]}'

for name in '日本語のフォルダ' 'Ωmega' 'notes 😀'; do
  mkdir "$work/case"
  root=$work/case/$name
  out=$(printf '%s\n' "{\"id\":1,\"cmd\":\"import_brief\",\"args\":{\"json\":\"$brief\"}}" |
    "$@" "$headless" --root "Z:${root//\//\\}" --sampler none 2>"$work/err") || true
  if [[ $out != '{"id":1,"ok":true'* ]]; then
    fail "$name: the import was not saved: $out $(cat "$work/err")"
  elif ! grep -q '"id": "brief-1"' "$root/workspace.json" 2>/dev/null; then
    fail "$name: no workspace.json with the brief at the root given; found: $(cd "$work/case" && find . | sort)"
  else
    # Nothing beside it: the root given and no other.
    listing=$(cd "$work/case" && find . -mindepth 1 -maxdepth 1)
    [[ $listing == "./$name" ]] || fail "$name: other folders beside the root: $listing"
  fi
  rm -rf "$work/case"
done
((failures == 0)) && echo "every root saved where it was named"
exit $((failures > 0))
