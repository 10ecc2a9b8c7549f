#!/usr/bin/env bash
# Runs the browser tests of the site against hosts of their own.
#
#   tests/browser/run.sh BUILD_DIR/cli/vantiquery
#
# Makes a site folder in a temporary folder from site/demo/site.toml (no word lists: the
# pages the tests open do not segment), sets a generated admin password, starts
# `vantiquery serve --demo` on free loopback ports, installs the tests' packages
# (playwright-core and axe-core, pinned by package-lock.json) with `npm ci`, and runs the
# tests in headless Chromium (/usr/bin/chromium, or $CHROMIUM).
#
# A second host, on a site folder of its own, has the same engines at an address where
# nothing listens (127.0.0.1:9): every search there fails, and the tests see how the site
# says so.
#
# The hosts are stopped and the folders removed however the run ends; the hosts' logs are
# shown when a test fails. Screenshots go to build/browser-screenshots/ (or
# $VANTIQUERY_SCREENSHOTS).
#
# Exit status: 0 when every test passed and the hosts stopped cleanly, 1 otherwise, 2 for
# a wrong command line.
set -euo pipefail

if [[ $# -ne 1 || ! -x $1 ]]; then
  echo "usage: $0 PATH/TO/vantiquery" >&2
  exit 2
fi
vantiquery=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
screenshots=${VANTIQUERY_SCREENSHOTS:-$root/build/browser-screenshots}

say() { echo "browser tests: $*" >&2; }

# The screenshots show the pages' Chinese only with a font that has it.
if ! fc-list ':lang=zh' family | grep -q .; then
  say "no font with Chinese is installed (scripts/install-deps.sh --test installs fonts-noto-cjk)"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantiquery-browser.XXXXXX")
site=$work/site
failing_site=$work/failing-site
mkdir "$site" "$failing_site"
# The hosts by name: their process ids, and how each ended.
declare -A host_pid=()
declare -A host_status=()

stop_host() {
  local name=$1 pid=${host_pid[$1]:-}
  [[ -n $pid ]] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    local waited
    for waited in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      say "the $name host did not stop in 10 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  local status=0
  wait "$pid" 2>/dev/null || status=$?
  host_status[$name]=$status
  host_pid[$name]=""
}

show_logs() {
  local folder log
  for folder in "$site" "$failing_site"; do
    for log in serve.out serve.err error.log; do
      if [[ -s $folder/$log ]]; then
        say "--- $folder/$log (last lines)"
        tail -n 40 "$folder/$log" >&2
      fi
    done
  done
}

cleanup() {
  local status=$?
  stop_host demo
  stop_host failing
  if [[ $status -ne 0 ]]; then show_logs; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Starts `vantiquery serve --demo` on the site folder FOLDER as the host NAME, on a port
# the system picks, and sets `address` to where it serves (its first line says so).
start_host() {
  local name=$1 folder=$2 attempt
  "$vantiquery" serve --site "$folder" --static "$root/site/static" --demo \
    --listen 127.0.0.1:0 --access-log "$folder/access.log" --error-log "$folder/error.log" \
    >"$folder/serve.out" 2>"$folder/serve.err" &
  host_pid[$name]=$!
  address=""
  for attempt in $(seq 1 300); do
    address=$(sed -n '1s|^Vantiquery serves \(http://[^ ]*\)/ .*|\1|p' "$folder/serve.out")
    [[ -n $address ]] && return 0
    if ! kill -0 "${host_pid[$name]}" 2>/dev/null; then
      say "the $name host stopped at its start"
      exit 1
    fi
    sleep 0.1
  done
  say "the $name host did not say where it serves within 30 s"
  exit 1
}

# The demo site: the demo configuration and an admin password nobody else knows.
cp "$root/site/demo/site.toml" "$site/site.toml"
admin_password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
printf '%s\n' "$admin_password" | "$vantiquery" admin-password --site "$site" >/dev/null
engines=$(grep -c '^\[\[engine\]\]' "$site/site.toml")
harvest_seconds=$(sed -n 's/^harvest_seconds *= *\([0-9]*\).*/\1/p' "$site/site.toml")

# The failing site: the demo configuration with each engine's address, and only the
# engines', on a port where nothing listens.
awk '/^\[\[engine\]\]/ { engine = 1 } /^\[[a-z]+\]/ { engine = 0 }
     engine && /^url *=/ { sub(/\{demo\}/, "127.0.0.1:9") } { print }' \
  "$root/site/demo/site.toml" >"$failing_site/site.toml"
if [[ $(grep -c '127\.0\.0\.1:9/' "$failing_site/site.toml") -ne $engines ]]; then
  say "the failing site's engines were not all moved to 127.0.0.1:9"
  exit 1
fi

start_host demo "$site"
demo_address=$address
say "the site is at $demo_address"
start_host failing "$failing_site"
failing_address=$address
say "the site whose engines all fail is at $failing_address"

# The tests' own packages, from the npm registry as the lock file pins them.
(cd "$here" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)

rm -rf "$screenshots"
mkdir -p "$screenshots"
status=0
(
  cd "$here"
  VANTIQUERY_URL=$demo_address \
    VANTIQUERY_FAILING_URL=$failing_address \
    VANTIQUERY_ADMIN_PASSWORD=$admin_password \
    VANTIQUERY_SCREENSHOTS=$screenshots \
    VANTIQUERY_ENGINES=$engines \
    VANTIQUERY_HARVEST_SECONDS=$harvest_seconds \
    node --test --test-concurrency=1 --test-reporter=spec site.test.js
) || status=$?

for name in demo failing; do
  stop_host "$name"
  if [[ ${host_status[$name]} -ne 0 ]]; then
    say "the $name host ended with status ${host_status[$name]}"
    status=1
  fi
done
say "screenshots in $screenshots"
exit "$status"
