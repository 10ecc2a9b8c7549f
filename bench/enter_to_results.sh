#!/usr/bin/env bash
# What a visitor waits for a keyword the site has never searched: in headless Chromium,
# from pressing Enter in the home page's search box to the merged results shown on
# search.html, beside the slowest engine's own answer time (the demo's slow engine, which
# answers after two seconds), fetched straight from the demo engines for the same keyword
# in each round. The difference is what the site adds: the search page, its harvest
# frames, the aggregation (fetched by the search page), the results page and its requests.
#
#   bench/enter_to_results.sh [ROUNDS]     (default 7)
#
# Each round searches a keyword of its own, never searched before on the site (a word and
# the round's number; keywords whose KeywordCode is one share their cache files, so every
# keyword has a code of its own). One search before the rounds is not counted: after it
# the browser holds the results page's scripts and styles, and the host has made its first
# harvest. bench/enter_to_results.mjs drives the browser and prints, per round, the total,
# the slow engine's time, the overhead (the total less the slow engine) and when each of
# the main requests and navigations began and ended (from Enter); then the median and
# (min-max) of each figure over the rounds, and where the time after the last engine's
# frame answered went. After the rounds the site's /api/stats is read: every engine was
# asked once a search, none was suspended and the site recorded no fault of its own.
# With VANTIQUERY_BENCH_KV=1 in the environment it also prints, last, the figures as
# `key=value` lines (enter_to_results, slowest_engine, overhead and after_last_frame, each
# .median_ms, .min_ms and .max_ms) for bench/run-all.
#
# Needs node (20 or later), /usr/bin/chromium (or $CHROMIUM), python3 and curl
# (scripts/install-deps.sh --test); playwright-core comes from the browser tests' packages
# (tests/browser, pinned by their package-lock.json), installed there with `npm ci` when
# they are missing. The build is VANTIQUERY_BENCH_BUILD_DIR (default build/bench, Release;
# see run-all). The site is the demo site without its blocked engine, in a temporary
# folder, with the per-client limit on starting harvests raised so that no round is
# refused; `vantiquery serve --demo` serves it and the demo engines on ports of
# 127.0.0.1, stopped at the end. Nothing else is asked over the network.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
cd "$repo"
source "$here/lib_site.sh"

rounds=${1:-7}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "usage: bench/enter_to_results.sh [ROUNDS]" >&2; exit 2; }
build_dir=${VANTIQUERY_BENCH_BUILD_DIR:-build/bench}
vantiquery="$build_dir/cli/vantiquery"
chromium=${CHROMIUM:-/usr/bin/chromium}
browser_tests=$repo/tests/browser
vq_require_tools node npm python3 curl
[[ -x "$vantiquery" ]] || { echo "no $vantiquery: build the target vantiquery_command" >&2; exit 1; }
[[ -x "$chromium" ]] ||
  { echo "no Chromium at $chromium (scripts/install-deps.sh --test, or set CHROMIUM)" >&2; exit 1; }
if [[ ! -d $browser_tests/node_modules/playwright-core ]]; then
  echo "installing the browser tests' packages (npm ci in $browser_tests)" >&2
  (cd "$browser_tests" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) ||
    { echo "npm ci in $browser_tests failed: playwright-core is needed" >&2; exit 1; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantiquery-enter.XXXXXX")
trap 'vq_stop_host; rm -rf "$work"' EXIT
site="$work/site"

# The warm-up keyword, then one keyword a round, each with a KeywordCode of its own (the
# code counts the digits of the keyword's character codes: "计时12" and "计时21" share one).
mapfile -t keywords < <(PYTHONPATH="$repo/bench/peers" python3 - "$rounds" <<'PY'
import sys
rounds = int(sys.argv[1])

from keyword_codes import keyword_code

warm_up = "预热搜索"
used = {keyword_code(warm_up)}
print(warm_up)
n = 0
for _ in range(rounds):
    while True:
        n += 1
        keyword = f"回车计时{n}"
        if keyword_code(keyword) not in used:
            break
    used.add(keyword_code(keyword))
    print(keyword)
PY
)
((${#keywords[@]} == rounds + 1)) || { echo "the keywords of the rounds could not be made" >&2; exit 1; }

vq_make_site "$site" 'client_per_minute = 1000.0
client_burst = 1000'
vq_start_host "$site"
echo "$(date -u '+%F %T UTC'); $(nproc) cores,$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2)"
echo "host $host, demo engines $demo; $rounds rounds after one warm-up search; Chromium $("$chromium" --version 2>/dev/null | awk '{ print $2 }')"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
started=$SECONDS
node "$here/enter_to_results.mjs" --figures "$work/figures.kv" "http://$host" "$demo" "${keywords[@]}" ||
  { echo "the browser rounds failed (bench/enter_to_results.mjs); the end of the host's error log:" >&2
    tail -n 20 "$site/error.log" >&2 || true
    exit 1; }
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Every engine asked once a search, none suspended, no fault of the site's own.
echo "the site after the rounds:"
vq_report_stats "$((SECONDS - started + 1))"
searches=$((rounds + 1))
python3 - "$work/stats.json" "$searches" <<'PY' || exit 1
import json, sys
stats, searches = json.load(open(sys.argv[1], encoding="utf-8")), int(sys.argv[2])
wrong = [f"{e['name']}: {e['requests']} requests for {searches} searches"
         for e in stats["engines"] if e["enabled"] and e["requests"] != searches]
wrong += [f"{e['name']} is suspended" for e in stats["engines"] if "suspended" in e]
if stats["siteFaults"]["count"]:
    wrong.append(f"the site recorded {stats['siteFaults']['count']} faults of its own")
for line in wrong:
    print(f"FAIL: {line}", file=sys.stderr)
sys.exit(1 if wrong else 0)
PY
vq_stop_host
[[ $host_status == 0 ]] || { echo "the host ended with status $host_status" >&2; exit 1; }

if [[ ${VANTIQUERY_BENCH_KV:-} == 1 ]]; then
  cat "$work/figures.kv"
fi
