#!/usr/bin/env bash
# Runs the browser tests of the site against a host of its own.
#
#   tests/browser/run.sh BUILD_DIR/cli/vantiquery
#
# Makes a site folder in a temporary folder from site/demo/site.toml (no word lists: the
# pages the tests open do not segment), sets a generated admin password, starts
# `vantiquery serve --demo` on free loopback ports, installs the tests' one package
# (playwright-core, pinned by package-lock.json) with `npm ci`, and runs the tests in
# headless Chromium (/usr/bin/chromium, or $CHROMIUM). The host is stopped and the folder
# removed however the run ends; the host's logs are shown when a test fails. Screenshots go
# to build/browser-screenshots/ (or $VANTIQUERY_SCREENSHOTS).
#
# Exit status: 0 when every test passed and the host stopped cleanly, 1 otherwise, 2 for a
# wrong command line.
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

site=$(mktemp -d "${TMPDIR:-/tmp}/vantiquery-browser-site.XXXXXX")
host_pid=""
host_status=""

stop_host() {
  [[ -n $host_pid ]] || return 0
  if kill -0 "$host_pid" 2>/dev/null; then
    kill -TERM "$host_pid" 2>/dev/null || true
    local waited
    for waited in $(seq 1 100); do
      kill -0 "$host_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$host_pid" 2>/dev/null; then
      say "the host did not stop in 10 s; killing it"
      kill -KILL "$host_pid" 2>/dev/null || true
    fi
  fi
  host_status=0
  wait "$host_pid" 2>/dev/null || host_status=$?
  host_pid=""
}

show_logs() {
  local log
  for log in serve.out serve.err error.log; do
    if [[ -s $site/$log ]]; then
      say "--- $log (last lines)"
      tail -n 40 "$site/$log" >&2
    fi
  done
}

cleanup() {
  local status=$?
  stop_host
  if [[ $status -ne 0 ]]; then show_logs; fi
  rm -rf "$site"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The site folder: the demo configuration and an admin password nobody else knows.
cp "$root/site/demo/site.toml" "$site/site.toml"
admin_password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
printf '%s\n' "$admin_password" | "$vantiquery" admin-password --site "$site" >/dev/null
engines=$(grep -c '^\[\[engine\]\]' "$site/site.toml")
harvest_seconds=$(sed -n 's/^harvest_seconds *= *\([0-9]*\).*/\1/p' "$site/site.toml")

# The host, on a port the system picks; its first line says where it serves.
"$vantiquery" serve --site "$site" --static "$root/site/static" --demo --listen 127.0.0.1:0 \
  --access-log "$site/access.log" --error-log "$site/error.log" \
  >"$site/serve.out" 2>"$site/serve.err" &
host_pid=$!
address=""
for attempt in $(seq 1 300); do
  address=$(sed -n '1s|^Vantiquery serves \(http://[^ ]*\)/ .*|\1|p' "$site/serve.out")
  [[ -n $address ]] && break
  if ! kill -0 "$host_pid" 2>/dev/null; then
    say "the host stopped at its start"
    exit 1
  fi
  sleep 0.1
done
if [[ -z $address ]]; then
  say "the host did not say where it serves within 30 s"
  exit 1
fi
say "the site is at $address"

# The tests' own package, from the npm registry as the lock file pins it.
(cd "$here" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)

rm -rf "$screenshots"
mkdir -p "$screenshots"
status=0
(
  cd "$here"
  VANTIQUERY_URL=$address \
    VANTIQUERY_ADMIN_PASSWORD=$admin_password \
    VANTIQUERY_SCREENSHOTS=$screenshots \
    VANTIQUERY_ENGINES=$engines \
    VANTIQUERY_HARVEST_SECONDS=$harvest_seconds \
    node --test --test-concurrency=1 --test-reporter=spec site.test.js
) || status=$?

stop_host
if [[ $host_status -ne 0 ]]; then
  say "the host ended with status $host_status"
  status=1
fi
say "screenshots in $screenshots"
exit "$status"
