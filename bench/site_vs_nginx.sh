#!/usr/bin/env bash
# The whole site under load, in one run:
#   (a) a cached search: `search.asp?keyword=K` for a keyword whose row is fresh and whose
#       index file exists (the page looks the row up, counts the hit, checks the index
#       file and writes the way to the results), under wrk, side by side with nginx
#       serving that same index file as a static file and with the host serving it from
#       its index folder;
#   (b) the time of a full search through /api/search with 8 engines that each answer
#       after 200 ms (the demo engines' /timed/200/search), a fresh keyword each time;
#   (c) the host's resident memory when idle: after start, after (a) and after (b).
#
#   bench/site_vs_nginx.sh [BUILD_DIR] [RUNS] [SECONDS] [SEARCHES]
#
# BUILD_DIR holds a Release build (default build/bench):
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIQUERY_TESTS=OFF \
#         -DVANTIQUERY_BENCHMARKS=ON
#   cmake --build build/bench --target vantiquery_command
# Needs nginx, wrk, curl and sqlite3 (scripts/install-deps.sh --test). The site is made
# in a temporary folder: the embedded keyword store, the site's static folder, 8 engines
# on the demo engines that `vantiquery serve --demo` runs in the same process, no access
# log (nginx runs without one too). The load is `wrk -t2 -c64 -d<SECONDS>s --latency`,
# RUNS times per configuration (default 3 × 10 s) after a 3 s warm-up each; the
# configurations take turns in every round, so that a change in the machine's load falls
# on all of them. wrk shares the machine's cores with the servers. The full search runs
# SEARCHES times (default 10), one after another. Prints each run, the machine's load
# before and after, then the median and (min-max) of requests/s, of the p50 and p99
# latencies and of the CPU time the server spent per request (the host's process, nginx's
# master and workers: a figure the other work on a shared machine disturbs less than the
# rate) per configuration, of the full search's time, and the memory figures. The
# hit counts the keyword store holds after the load are checked against the requests wrk
# counted. With VANTIQUERY_BENCH_KV=1 in the environment it also prints, last, the same
# figures as `key=value` lines (NAME.median, NAME.min, NAME.max), with the host's peak
# resident memory over the whole run, for bench/run-all.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build_dir=${1:-build/bench}
runs=${2:-3}
seconds=${3:-10}
searches=${4:-10}
vantiquery="$build_dir/cli/vantiquery"
for tool in nginx wrk curl sqlite3 iconv od; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh --test)" >&2; exit 1; }
done
[[ -x "$vantiquery" ]] || { echo "no $vantiquery: build the target vantiquery_command" >&2; exit 1; }

work=$(mktemp -d /tmp/vantiquery-site-bench.XXXXXX)
# nginx's workers (not root) read the site's index folder: the folders must be open to them.
chmod 755 "$work"
mkdir -p "$work/site" "$work/logs"

{
  cat <<'TOML'
[site]
listen = "127.0.0.1:0"
code_page = 936
index_folder = "index"
update_days = 1.0
source_lists = true
harvest_seconds = 10

[threads]
io = 2
waiting = 64

[database]
backend = "sqlite"
data_folder = "data"
TOML
  for engine in 1 2 3 4 5 6 7 8; do
    cat <<TOML

[[engine]]
name = "定时搜索 $engine"
url = "http://{demo}/timed/200/search?q=[keyword]&engine=$engine"
keyword_utf8 = true
charset = "utf-8"
item_start = '<li class="item">'
item_end = "</li>"
url_start = '<span class="url">'
url_end = "</span>"
title_start = '<a class="t">'
title_end = "</a>"
content_start = "<p>"
content_end = "</p>"
# The engines are the bench's own: the site's politeness limits would make the full
# searches, one after another, wait for their turn.
max_concurrent = 64
max_per_second = 1000.0
TOML
  done
} > "$work/site/site.toml"

pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop_all EXIT

"$vantiquery" serve --site "$work/site" --static "$repo/site/static" --demo \
  --access-log "" --error-log "$work/logs/host-error.log" > "$work/logs/host.out" 2>&1 &
pids+=($!); host_pid=$!
host=""
for _ in $(seq 100); do
  host=$(sed -n 's|^Vantiquery serves http://\([^/]*\)/.*|\1|p' "$work/logs/host.out")
  [[ -n "$host" ]] && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n "$host" ]] || { echo "the host did not start:" >&2; cat "$work/logs/host.out" >&2; exit 1; }
echo "host: http://$host/ (pid $host_pid)"

# Every byte of a text percent-encoded: the UTF-8 bytes, or the GBK bytes.
percent() { od -An -tx1 -v | tr -s ' \n' '\n' | sed '/^$/d; s/^/%/' | tr -d '\n'; }
utf8_query() { printf '%s' "$1" | percent; }
gbk_query() { printf '%s' "$1" | iconv -f UTF-8 -t GBK | percent; }

# Resident memory of the host, in kB.
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$host_pid/status"; }
sleep 2
memory_start=$(resident_kb)

# The cached keyword: one full search makes its row and its index file.
keyword="缓存基准"
curl -sf -o "$work/first.json" "http://$host/api/search?q=$(utf8_query "$keyword")"
grep -q '"fromCache":false' "$work/first.json" || { echo "the first search did not harvest:" >&2; cat "$work/first.json" >&2; exit 1; }
index_files=("$work"/site/index/*.xml)
[[ ${#index_files[@]} == 1 && -f "${index_files[0]}" ]] || { echo "no single index file in $work/site/index" >&2; exit 1; }
index_name=$(basename "${index_files[0]}")
index_bytes=$(stat -c %s "${index_files[0]}")
echo "index file: index/$index_name, $index_bytes bytes"

cat > "$work/nginx.conf" <<CONF
worker_processes 2; daemon off; pid $work/nginx.pid; error_log $work/logs/nginx-error.log warn;
events { worker_connections 1024; }
http { include /etc/nginx/mime.types; access_log off; sendfile on; tcp_nopush on; keepalive_timeout 65;
  server { listen 127.0.0.1:18190; root $work/site; } }
CONF
nginx -p "$work" -c "$work/nginx.conf" & pids+=($!); nginx_pid=$!

names=("nginx-index-file" "host-cached-search" "host-index-file")
urls=("http://127.0.0.1:18190/index/$index_name"
      "http://$host/search.asp?keyword=$(gbk_query "$keyword")"
      "http://$host/index/$index_name")
for _ in $(seq 50); do curl -sf -o /dev/null "${urls[0]}" && break; sleep 0.1; done
for url in "${urls[0]}" "${urls[2]}"; do
  length=$(curl -sf -o /dev/null -w '%{size_download}' "$url")
  [[ "$length" == "$index_bytes" ]] || { echo "$url answered $length bytes, not $index_bytes" >&2; exit 1; }
done
curl -sf "${urls[1]}" > "$work/cached.html"
grep -q "location.replace('search.html?keyword=" "$work/cached.html" || { echo "the search page did not answer from the cache:" >&2; cat "$work/cached.html" >&2; exit 1; }
echo "cached search page: $(stat -c %s "$work/cached.html") bytes"

hits() { sqlite3 "$work/site/data/Vantiquery.db" "SELECT COALESCE(SUM(Hot), 0) FROM Keyword"; }
[[ -f "$work/site/data/Vantiquery.db" ]] || { echo "no keyword store at $work/site/data/Vantiquery.db" >&2; ls "$work/site/data" >&2; exit 1; }
hits_before=$(hits)

echo "machine load before: $(cut -d' ' -f1-3 /proc/loadavg)"
search_requests=0
wrk_requests() { awk '/ requests in / { print $1 }' "$1"; }
for i in "${!names[@]}"; do
  wrk -t2 -c64 -d3s "${urls[$i]}" > "$work/warm.$i"
  [[ "${names[$i]}" == host-cached-search ]] && search_requests=$((search_requests + $(wrk_requests "$work/warm.$i")))
done
# CPU time (user and system, in clock ticks) of a process and its children (nginx's workers).
cpu_ticks() {
  local pid=$1 total=0 child
  for child in $pid $(pgrep -P "$pid" || true); do
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$child/stat")))
  done
  echo "$total"
}
servers=("$nginx_pid" "$host_pid" "$host_pid")
clock_ticks=$(getconf CLK_TCK)
for round in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    echo "== ${names[$i]} run $round"
    before=$(cpu_ticks "${servers[$i]}")
    wrk -t2 -c64 -d"${seconds}s" --latency "${urls[$i]}" | tee "$work/${names[$i]}.$round"
    after=$(cpu_ticks "${servers[$i]}")
    requests=$(wrk_requests "$work/${names[$i]}.$round")
    echo $(( (after - before) * 1000000 / clock_ticks / requests )) > "$work/${names[$i]}.cpu.$round"
    echo "server CPU per request: $(cat "$work/${names[$i]}.cpu.$round") us"
    if [[ "${names[$i]}" == host-cached-search ]]; then
      search_requests=$((search_requests + $(wrk_requests "$work/${names[$i]}.$round")))
    fi
  done
done
echo "machine load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for file in "$work"/host-cached-search.[0-9]* "$work"/warm.1; do
  if grep -q "Non-2xx" "$file"; then echo "the cached search answered errors: $(grep Non-2xx "$file")" >&2; exit 1; fi
done
sleep 2
memory_cached=$(resident_kb)
hits_counted=$(( $(hits) - hits_before ))
# Every answered search counted its hit; a request wrk had in flight when a run ended may
# have been counted without being answered to wrk.
in_flight=$((64 * (runs + 1)))
if (( hits_counted < search_requests || hits_counted > search_requests + in_flight )); then
  echo "the keyword store counted $hits_counted hits for $search_requests answered searches" >&2
  exit 1
fi

# The full searches: a fresh keyword each time.
: > "$work/full-times"
: > "$work/slowest-times"
for n in $(seq "$searches"); do
  fresh="全程基准$n-$$"
  time_s=$(curl -s -o "$work/full.json" -w '%{time_total}' "http://$host/api/search?q=$(utf8_query "$fresh")")
  grep -q '"fromCache":false' "$work/full.json" || { echo "search $n did not harvest" >&2; cat "$work/full.json" >&2; exit 1; }
  engines_with_items=$(grep -o '"outcome": *"items"' "$work/full.json" | wc -l)
  [[ "$engines_with_items" == 8 ]] || { echo "search $n: $engines_with_items of 8 engines gave items" >&2; cat "$work/full.json" >&2; exit 1; }
  ms=$(awk -v t="$time_s" 'BEGIN { printf "%d", t * 1000 }')
  slowest=$(grep -o '"ms": *[0-9]*' "$work/full.json" | tr -d ' ' | awk -F: '$2 > m { m = $2 } END { print m + 0 }')
  echo "full search $n: $ms ms (the slowest engine's harvest: $slowest ms)"
  echo "$ms" >> "$work/full-times"
  echo "$slowest" >> "$work/slowest-times"
done
sleep 2
memory_full=$(resident_kb)

# to_us, statistics, summary and figures.
source "$here/lib_figures.sh"
# One figure of a configuration's runs, one number a line: rps, p50_us, p99_us or cpu_us.
runs_of() {
  local name=$1 figure=$2
  case $figure in
    rps) cat "$work/$name".[0-9]* | awk '/^Requests\/sec:/ { printf "%d\n", $2 }' ;;
    p50_us) cat "$work/$name".[0-9]* | awk '$1 == "50%" { print $2 }' | to_us ;;
    p99_us) cat "$work/$name".[0-9]* | awk '$1 == "99%" { print $2 }' | to_us ;;
    cpu_us) cat "$work/$name".cpu.* ;;
  esac
}
echo
echo "| configuration | req/s median (min-max) | p50 us | p99 us | server CPU us per request |"
echo "| --- | --- | --- | --- | --- |"
for name in "${names[@]}"; do
  echo "| $name | $(runs_of "$name" rps | summary) | $(runs_of "$name" p50_us | summary) |" \
    "$(runs_of "$name" p99_us | summary) | $(runs_of "$name" cpu_us | summary) |"
done
echo
echo "hit counts: the keyword store counted $hits_counted hits; wrk counted $search_requests answered cached searches (plus up to 64 in flight at each run's end)"
echo "full search with 8 engines answering after 200 ms, ms: $(summary < "$work/full-times"); the slowest engine's harvest within it, ms: $(summary < "$work/slowest-times")"
echo "host resident memory when idle: ${memory_start} kB after start, ${memory_cached} kB after the cached searches, ${memory_full} kB after the full searches"
if [[ ${VANTIQUERY_BENCH_KV:-} == 1 ]]; then
  for name in "${names[@]}"; do
    for figure in rps p50_us p99_us cpu_us; do runs_of "$name" "$figure" | figures "$name.$figure"; done
  done
  figures full_search_ms < "$work/full-times"
  figures slowest_engine_ms < "$work/slowest-times"
  echo "memory_start_kb=$memory_start"
  echo "memory_cached_kb=$memory_cached"
  echo "memory_full_kb=$memory_full"
  echo "memory_peak_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$host_pid/status")"
fi
