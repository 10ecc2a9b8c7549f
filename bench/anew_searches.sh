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
source "$here/lib_site.sh"
build_dir=${1:-build/bench}
seconds=${2:-30}
connections=${3:-20}
vantiquery="$build_dir/cli/vantiquery"
vq_require_tools wrk curl sqlite3 python3
[[ -x "$vantiquery" ]] || { echo "no $vantiquery: build the target vantiquery_command" >&2; exit 1; }

work=$(mktemp -d /tmp/vantiquery-anew-bench.XXXXXX)
trap 'vq_stop_host; rm -rf "$work"' EXIT

run_configuration() {
  local name=$1 mode=$2 forwarded=$3
  local site="$work/$name" keyword="并发搜索"
  # With FORWARDED, the host trusts X-Forwarded-For from loopback.
  vq_make_site "$site" "$([[ $forwarded == 1 ]] && echo 'trusted_proxies = ["127.0.0.1"]')"
  vq_start_host "$site"
  # One search of another keyword first: the number of items a whole answer has.
  local whole
  whole=$(curl -sf "http://$host/api/search?per_page=100&q=$(vq_utf8_query 预热)" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["count"])')
  [[ $whole -gt 0 ]] || { echo "the warm-up search found nothing" >&2; exit 1; }
  sleep 1
  echo "== $name: wrk -t2 -c$connections -d${seconds}s, a whole answer has $whole items"
  wrk -t2 -c"$connections" -d"${seconds}s" --timeout 30s -s "$here/anew_searches.lua" \
    "http://$host" -- "$mode" "$keyword" "$whole" "$forwarded" |
    grep -E '^(answers|latency of|the first wrong|Requests/sec|  [0-9]+ requests in)' |
    sed 's/^ */  /'
  vq_report_stats "$seconds"
  if [[ $mode == one ]]; then
    echo "  Keyword rows of $keyword: $(sqlite3 "$site/data/Vantiquery.db" \
      "SELECT COUNT(*) FROM Keyword WHERE Keyword = '$keyword'")"
  fi
  vq_check_index_files "$site" || true
  vq_stop_host
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run_configuration one-keyword-one-client one 0
run_configuration one-keyword-many-clients one 1
run_configuration new-keyword-one-client each 0
run_configuration new-keyword-many-clients each 1
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
