#!/usr/bin/env bash
# The README's main command, as a user runs it from a fresh checkout: scripts/run.sh's
# steps with its relative paths (the site's build taken from the test build), and a bare
# `vantiquery serve --demo` in the project's root. Each host must answer its home page and
# one search with results, so that the first run cannot break unnoticed.
#
#   tests/e2e/first_run.sh BUILD_DIR
#
# Exit status: 0 when both hosts answered, 1 otherwise, 2 for a wrong command line.
set -euo pipefail

if [[ $# -ne 1 || ! -x $1/cli/vantiquery ]]; then
  echo "usage: $0 BUILD_DIR (holding cli/vantiquery)" >&2
  exit 2
fi
build_dir=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

say() { echo "first run: $*" >&2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantiquery-first-run.XXXXXX")
site="var/first-run-$$"  # relative, as run.sh's own default is
host_pid=""

stop_host() {
  [[ -n $host_pid ]] || return 0
  kill -TERM "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
}
cleanup() {
  stop_host
  rm -rf "$work" "$root/$site"
}
trap cleanup EXIT

# Waits for the host's line "Vantiquery serves http://..." in $1; prints the address.
served_at() {
  local out=$1 address="" attempt
  for attempt in $(seq 1 600); do
    address=$(sed -n 's|^Vantiquery serves \(http://[^ ]*\)/ .*|\1|p' "$out" | head -n 1)
    if [[ -n $address ]]; then
      echo "$address"
      return 0
    fi
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

# The home page with its search box, and a search through the JSON interface with items.
check_host() {
  local name=$1 address=$2
  local home
  home=$(curl -fsS --max-time 10 "$address/") || { say "$name: the home page did not answer"; return 1; }
  if ! grep -q 'name="keyword"' <<<"$home"; then
    say "$name: the home page has no search box"
    return 1
  fi
  local answer
  answer=$(curl -fsS --max-time 60 "$address/api/search?q=%E8%BD%AF%E4%BB%B6") ||
    { say "$name: the search did not answer"; return 1; }
  local items
  items=$(python3 -c 'import json,sys; print(len(json.load(sys.stdin)["items"]))' <<<"$answer")
  if [[ $items -lt 1 ]]; then
    say "$name: the search gave no items: $answer"
    return 1
  fi
  say "$name: home page and a search with $items items"
}

run_host() {
  local name=$1
  shift
  local out="$work/$name.out" err="$work/$name.err"
  "$@" >"$out" 2>"$err" &
  host_pid=$!
  local address status=0
  if ! address=$(served_at "$out"); then
    say "$name: the host did not start"
    tail -n 20 "$out" "$err" >&2 || true
    stop_host
    return 1
  fi
  check_host "$name" "$address" || status=1
  stop_host
  if [[ $status -ne 0 ]]; then tail -n 20 "$out" "$err" >&2 || true; fi
  return "$status"
}

status=0
VANTIQUERY_SITE=$site run_host run.sh scripts/run.sh --build-dir "$build_dir" \
  --listen 127.0.0.1:0 || status=1
if [[ -e site.toml ]]; then
  say "the project's root holds a site.toml: the bare demo is not tried"
  status=1
else
  run_host "serve --demo" "$build_dir/cli/vantiquery" serve --demo --listen 127.0.0.1:0 \
    --access-log "" || status=1
fi
exit "$status"
