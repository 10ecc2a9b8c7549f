#!/usr/bin/env bash
# Searches that ask anew, many at once: `wrk -t2 -c<CONNECTIONS> -d<SECONDS>s` on
# /api/search?anew=1 with every answer checked (bench/anew_searches.lua), in four
# configurations, each on a site of its own:
#   one-keyword-one-client    one new keyword, every request from one address: the first
#                             search harvests it, the others join that harvest or, asking
#                             anew within the site's anew window, take the one just ended;
#   one-keyword-many-clients  the same, every request from an address of its own through
#                             a trusted proxy (X-Forwarded-For);
#   new-keyword-one-client    a keyword never asked before in every request, all from one
#                             address: the site's per-client limit on starting harvests
#                             answers most of them with 429;
#   new-keyword-many-clients  a new keyword every time, each from an address of its own:
#                             every answer is a harvest of its own, so the site's harvest
#                             slots and the engines' rates decide.
# After each it reads the site's /api/stats (engine requests, outcomes, suspensions, the
# site's own faults), counts the keyword's rows in the keyword store and parses every
# index file.
#
#   bench/anew_searches.sh [BUILD_DIR] [SECONDS] [CONNECTIONS]
#
# BUILD_DIR holds a Release build (default build/bench; see site_vs_nginx.sh). Needs wrk,
# curl, sqlite3 and python3 (scripts/install-deps.sh --test). The site is the demo site
# (its GBK, UTF-8 and slow engines, served by `vantiquery serve --demo` in the same
# process) without its blocked engine, so that every suspension would be a false one; the
# site's harvest settings are the defaults.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build_dir=${1:-build/bench}
seconds=${2:-30}
connections=${3:-20}
vantiquery="$build_dir/cli/vantiquery"
for tool in wrk curl sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh --test)" >&2; exit 1; }
done
[[ -x "$vantiquery" ]] || { echo "no $vantiquery: build the target vantiquery_command" >&2; exit 1; }

work=$(mktemp -d /tmp/vantiquery-anew-bench.XXXXXX)
host_pid=""
stop_host() {
  if [[ -n $host_pid ]]; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
    host_pid=""
  fi
}
trap 'stop_host; rm -rf "$work"' EXIT

utf8_query() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }

# The demo site without its blocked engine; with a second argument, the host trusts
# X-Forwarded-For from loopback.
make_site() {
  local site=$1 trusted=${2:-}
  mkdir -p "$site"
  python3 - "$repo/site/demo/site.toml" >"$site/site.toml" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
blocks = re.split(r"\n(?=(?:#[^\n]*\n)*\[\[engine\]\])", text)
print("\n".join(b for b in blocks if 'name = "受限搜索"' not in b))
PY
  if [[ -n $trusted ]]; then
    printf '\n[harvest]\ntrusted_proxies = ["127.0.0.1"]\n' >>"$site/site.toml"
  fi
}

start_host() {
  local site=$1
  "$vantiquery" serve --site "$site" --static "$repo/site/static" --demo --listen 127.0.0.1:0 \
    --access-log "" --error-log "$site/error.log" >"$site/host.out" 2>&1 &
  host_pid=$!
  host=""
  for _ in $(seq 100); do
    host=$(sed -n 's|^Vantiquery serves http://\([^/]*\)/.*|\1|p' "$site/host.out")
    [[ -n $host ]] && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n $host ]] || { echo "the host did not start:" >&2; cat "$site/host.out" >&2; exit 1; }
}

# What the site's figures say after a run: engine requests (and per second of the run),
# outcomes, suspensions and the site's own faults.
report_stats() {
  curl -sf -o "$work/stats.json" "http://$host/api/stats"
  python3 - "$work/stats.json" "$seconds" <<'PY'
import json, sys
stats, seconds = json.load(open(sys.argv[1], encoding="utf-8")), float(sys.argv[2])
suspended = 0
for engine in stats["engines"]:
    if not engine["enabled"]:
        continue
    outcomes = ", ".join(f"{name} {count}" for name, count in sorted(engine["outcomes"].items()))
    line = (f"  engine {engine['name']}: {engine['requests']} requests "
            f"({engine['requests'] / seconds:.2f}/s); {outcomes}")
    if "suspended" in engine:
        suspended += 1
        line += f"; SUSPENDED: {engine['suspended']['reason']}"
    print(line)
print(f"  engines suspended: {suspended}; the site's own faults: {stats['siteFaults']['count']}")
PY
}

# Every index file parses as XML (UTF-16 with its byte-order mark, declared "unicode").
check_index_files() {
  python3 - "$1/index" <<'PY'
import pathlib, re, sys, xml.etree.ElementTree as tree
files = sorted(pathlib.Path(sys.argv[1]).glob("*.xml"))
broken = []
for path in files:
    try:
        text = path.read_bytes().decode("utf-16")
        tree.fromstring(re.sub(r"^<\?xml[^>]*\?>", "", text))
    except (UnicodeDecodeError, tree.ParseError) as error:
        broken.append(f"{path.name}: {error}")
print(f"  index files: {len(files)}, {len(broken)} not well-formed")
for line in broken[:5]:
    print("   ", line)
PY
}

run_configuration() {
  local name=$1 mode=$2 forwarded=$3
  local site="$work/$name" keyword="并发搜索"
  make_site "$site" "$([[ $forwarded == 1 ]] && echo trusted)"
  start_host "$site"
  # One search of another keyword first: the number of items a whole answer has.
  local whole
  whole=$(curl -sf "http://$host/api/search?per_page=100&q=$(utf8_query 预热)" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["count"])')
  [[ $whole -gt 0 ]] || { echo "the warm-up search found nothing" >&2; exit 1; }
  sleep 1
  echo "== $name: wrk -t2 -c$connections -d${seconds}s, a whole answer has $whole items"
  wrk -t2 -c"$connections" -d"${seconds}s" --timeout 30s -s "$here/anew_searches.lua" \
    "http://$host" -- "$mode" "$keyword" "$whole" "$forwarded" |
    grep -E '^(answers|latency of|the first wrong|Requests/sec|  [0-9]+ requests in)' |
    sed 's/^ */  /'
  report_stats
  if [[ $mode == one ]]; then
    echo "  Keyword rows of $keyword: $(sqlite3 "$site/data/Vantiquery.db" \
      "SELECT COUNT(*) FROM Keyword WHERE Keyword = '$keyword'")"
  fi
  check_index_files "$site"
  stop_host
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run_configuration one-keyword-one-client one 0
run_configuration one-keyword-many-clients one 1
run_configuration new-keyword-one-client each 0
run_configuration new-keyword-many-clients each 1
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
