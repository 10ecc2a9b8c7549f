#!/usr/bin/env bash
# Load with correctness: wrk against one host for a fixed time on a mix of what the
# site's visitors ask for, every answer checked (bench/load_mix.lua):
#   - cached searches (/api/search and search.asp of keywords searched before the run);
#   - new searches (/api/search of a keyword never asked before, each from an
#     X-Forwarded-For address of its own through a trusted proxy), at a set rate;
#   - snapshots of the demo's article pages (snapshot.asp);
#   - related keywords (/api/related and related.asp of the keywords above, and of new
#     keywords at a set rate, which the site fetches from the demo's related source);
#   - static files (the site's styles and scripts).
# Then the same run again (LOAD_RUNS runs in all, 2 unless set). It reports requests per
# second, latency p50/p90/p99, each kind's right, partial and wrong answers, the
# refusals (429 and 503, the site's answers to a client over its limit or a site too
# busy), the errors (socket errors, timeouts, other statuses but 200), the engines'
# figures from /api/stats, and the host's resident size (VmRSS) and open descriptors
# before the first run and after each.
#
#   bench/load.sh [BUILD_DIR] [SECONDS] [CONNECTIONS]        defaults: build/bench 60 200
#   bench/load.sh --lsan [BUILD_DIR] [SECONDS] [CONNECTIONS] defaults: build/dev 20 20
#
# Exit status 1 when any answer was wrong, any error happened, an engine was suspended
# (the site has only the demo's healthy engines: every suspension is a false one), the
# site recorded a fault of its own, an index file is not well-formed, or the host did
# not stay flat: its resident size may grow by at most LOAD_RSS_GROWTH_MB (10) MB or
# LOAD_RSS_GROWTH_PERCENT (10) %, whichever is more, from the end of one run to the end
# of the next (the first run is the warm-up). Its open descriptors are counted apart for
# the keyword store's files (the data folder) and all others (sockets, pipes, logs,
# cache files). Once wrk's connections are closed, the others may be at most
# LOAD_FD_SLACK (5) above what they were before the first run. The store's may be as
# many as the host's threads (io + waiting in site.toml), 16 and LOAD_FD_SLACK: each
# thread that used the store at once may leave a descriptor of the database file open
# (SQLite keeps a closed connection's descriptor, for the next connection of the process
# to reuse, while another connection holds its lock on the file, as every open
# connection in WAL mode does), and the 16 connections the store keeps for reuse hold
# their write-ahead log open. Partial answers (an engine late for a new search) and
# refusals are reported, not failed.
#
# --lsan runs the mix once against a build with AddressSanitizer (build/dev: Debug, ASan
# and UBSan), the host run with ASAN_OPTIONS=detect_leaks=1; then stops the host with
# SIGTERM, so that it exits normally and LeakSanitizer looks at what is left, and fails
# when the host's output holds a report of LeakSanitizer, AddressSanitizer or UBSan, or
# the host did not exit with 0. The size and descriptor checks are left out there (the
# sanitizer's quarantine holds freed memory).
#
# LOAD_NEW_SEARCHES (4) and LOAD_NEW_RELATED (10) are the new searches and new related
# lists a second (over all of wrk's threads). The site is the demo site without its
# blocked engine, trusting X-Forwarded-For from loopback, with 16 harvests at once and
# each engine allowed 16 fetches at once and 50 a second, so that a few new searches a
# second, each waiting 2 s for the slow engine, fit; every other setting is the demo's.
# Needs wrk, curl and python3 (scripts/install-deps.sh --test). Only 127.0.0.1 is used:
# the host and its demo engines, on ports of the system's choosing, stopped at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
source "$here/lib_site.sh"

lsan=0
if [[ ${1:-} == --lsan ]]; then
  lsan=1
  shift
fi
if ((lsan)); then
  build_dir=${1:-build/dev}
  seconds=${2:-20}
  connections=${3:-20}
else
  build_dir=${1:-build/bench}
  seconds=${2:-60}
  connections=${3:-200}
fi
threads=2
new_searches=${LOAD_NEW_SEARCHES:-4}
new_related=${LOAD_NEW_RELATED:-10}
rss_growth_mb=${LOAD_RSS_GROWTH_MB:-10}
rss_growth_percent=${LOAD_RSS_GROWTH_PERCENT:-10}
fd_slack=${LOAD_FD_SLACK:-5}
vantiquery="$build_dir/cli/vantiquery"
vq_require_tools wrk curl python3
[[ -x "$vantiquery" ]] || { echo "no $vantiquery: build the target vantiquery_command" >&2; exit 1; }
((connections >= threads)) || { echo "at least $threads connections" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vantiquery-load.XXXXXX")
keep_work=0
trap 'vq_stop_host; ((keep_work)) || rm -rf "$work"' EXIT
site="$work/site"

# The keywords searched before the run: cached searches, snapshots and related keywords
# ask for these.
keywords=(软件 新闻 天气 音乐 地图 翻译 电影 菜谱)
# A whole answer: ten items from each of the three engines, the first item of the GBK
# and the UTF-8 engines the same address.
whole=29

failures=()
fail() {
  failures+=("$*")
  echo "FAIL: $*"
}

vq_make_site "$site" 'trusted_proxies = ["127.0.0.1"]
max_in_flight = 16' 'max_concurrent = 16
max_per_second = 50.0'
if ((lsan)); then
  export ASAN_OPTIONS=detect_leaks=1
  export UBSAN_OPTIONS=print_stacktrace=1
fi
vq_start_host "$site" 60
echo "host $host (pid $host_pid), demo engines $demo, site $site"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The keywords' searches and related keywords, once each, checked; each search from an
# address of its own, so that the client limit does not count them.
python3 - "$host" "$whole" "${keywords[@]}" <<'PY' || { echo "the searches before the run failed" >&2; exit 1; }
import concurrent.futures, json, sys, urllib.parse, urllib.request
host, whole, keywords = sys.argv[1], int(sys.argv[2]), sys.argv[3:]

def get(path, headers=None):
    request = urllib.request.Request(f"http://{host}{path}", headers=headers or {})
    with urllib.request.urlopen(request, timeout=60) as answer:
        return answer.status, answer.read()

def prime(n, keyword):
    q = urllib.parse.quote(keyword)
    _, body = get(f"/api/search?per_page=100&q={q}", {"X-Forwarded-For": f"10.255.0.{n + 1}"})
    count = json.loads(body)["count"]
    _, body = get(f"/api/related?q={q}")
    related = json.loads(body)["related"]
    return keyword, count, len(related)

with concurrent.futures.ThreadPoolExecutor(len(keywords)) as pool:
    results = list(pool.map(prime, range(len(keywords)), keywords))
bad = [r for r in results if r[1] != whole or r[2] != 12]
for keyword, count, related in results:
    print(f"  primed {keyword}: {count} items, {related} related keywords")
sys.exit(1 if bad else 0)
PY

runs=${LOAD_RUNS:-2}
((lsan)) && runs=1

# What the Lua script checks answers against, and the new keywords of each run. Keywords
# whose KeywordCode is the same share their cache files (the code counts the digits of
# the keyword's character codes: "新搜12" and "新搜21" have one code), so every new
# keyword has a code no other keyword of the runs has: each is new to the site.
PYTHONPATH="$repo/bench/peers" python3 - "$demo" "$whole" "$repo/site/static" "$threads" "$runs" \
  "$((seconds * new_searches * 3 / 2 + 50))" "$((seconds * new_related * 3 / 2 + 50))" \
  "${keywords[@]}" >"$work/mix_data.lua" <<'PY'
import pathlib, sys, urllib.parse
demo, whole, static = sys.argv[1], int(sys.argv[2]), pathlib.Path(sys.argv[3])
threads, runs, searches, related = map(int, sys.argv[4:8])
keywords = sys.argv[8:]

def lua(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return '"' + "".join(chr(b) if chr(b).isalnum() and b < 128 else f"\\{b:03d}"
                         for b in data) + '"'

from keyword_codes import keyword_code

used = {keyword_code(k) for k in keywords}
if len(used) != len(keywords):
    sys.exit("two of the keywords have one KeywordCode")

def new_keywords(prefix, wanted, start):
    found, n = [], start
    while len(found) < wanted:
        n += 1
        code = keyword_code(prefix + str(n))
        if code not in used:
            used.add(code)
            found.append(prefix + str(n))
    return found, n

def lua_keywords(words):
    return "{" + ", ".join(f"{{text = {lua(w)}, q = {lua(urllib.parse.quote(w))}}}"
                           for w in words) + "}"

suffixes = [" 教程", " 下载", " 官网", " 是什么", " 怎么用", " 入门", " 最新版", " 常见问题",
            " 使用技巧", " 安装", " 配置方法", " 对比"]
print("return {")
print(f"  demo = {lua(demo)},")
print(f"  whole = {whole},")
print(f"  threads = {threads},")
print(f"  gbk_suffixes = {{{', '.join(lua(s.encode('gbk')) for s in suffixes)}}},")
print(f"  mark_start = {lua('<b style=color:black;background-color:#FFFF66>')},")
print(f"  mark_end = {lua('</b>')},")
print("  keywords = {")
for k in keywords:
    code = k.encode("gbk").hex().upper()  # the keyword's hexadecimal form in search.html
    print(f"    {{text = {lua(k)}, q = {lua(urllib.parse.quote(k))}, gbk = {lua(k.encode('gbk'))}, "
          f"gbk_q = {lua(urllib.parse.quote(k.encode('gbk')))}, code = {lua(code)}}},")
print("  },")
print("  runs = {")
n_search = n_related = 0
for run in range(1, runs + 1):
    new_searches, n_search = new_keywords("新搜", searches, n_search)
    new_related, n_related = new_keywords("新相关", related, n_related)
    print(f"    r{run} = {{searches = {lua_keywords(new_searches)},")
    print(f"          related = {lua_keywords(new_related)}}},")
print("  },")
print("  statics = {")
for path in sorted(static.glob("css/*.css")) + sorted(static.glob("js/*.js")):
    print(f"    {{path = {lua('/' + path.relative_to(static).as_posix())}, file = {lua(str(path))}}},")
print("  },")
print("}")
PY

rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$host_pid/status"; }
fd_count() { ls "/proc/$host_pid/fd" | wc -l; }
store_fd_count() { find "/proc/$host_pid/fd" -mindepth 1 -lname "$site/data/*" | wc -l; }
# Waits for the harvests still running when wrk stops (a new search waits 2 s for the
# slow engine) and the closed connections' descriptors to go: the descriptors the same
# for 2 s, 30 s at most.
settle() {
  local last=-1 now same=0
  sleep 2
  for _ in $(seq 30); do
    now=$(fd_count)
    if ((now == last)); then
      ((++same >= 2)) && break
    else
      same=0
    fi
    last=$now
    sleep 1
  done
}

sleep 1
rss_before=$(rss_kb)
fds_before=$(fd_count)
store_fds_before=$(store_fd_count)
echo "before: VmRSS $((rss_before / 1024)) MB ($rss_before kB), $fds_before open descriptors" \
  "($store_fds_before of the keyword store)"

rss_after=()
fds_after=()
store_fds_after=()
for run in $(seq "$runs"); do
  echo "== run $run: wrk -t$threads -c$connections -d${seconds}s, new searches $new_searches/s," \
    "new related $new_related/s"
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 30s -s "$here/load_mix.lua" \
    "http://$host" -- "$work/mix_data.lua" "r$run" \
    "$(python3 -c "print($new_searches / $threads)")" \
    "$(python3 -c "print($new_related / $threads)")" >"$work/wrk-$run.out" 2>&1 || {
    cat "$work/wrk-$run.out"
    fail "run $run: wrk failed"
    continue
  }
  sed -n '/^requests:/,$p' "$work/wrk-$run.out" | grep -v '^RESULT'
  result=$(grep '^RESULT' "$work/wrk-$run.out" || true)
  [[ -n $result ]] || { cat "$work/wrk-$run.out"; fail "run $run: wrk gave no result"; continue; }
  figure() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$result"; }
  (($(figure answered) > 0)) || fail "run $run: no answer checked"
  (($(figure wrong) == 0)) || fail "run $run: $(figure wrong) wrong answers"
  (($(figure errors) == 0)) || fail "run $run: $(figure errors) errors"
  kill -0 "$host_pid" 2>/dev/null || { fail "the host is gone"; break; }
  settle
  rss_after+=("$(rss_kb)")
  fds_after+=("$(fd_count)")
  store_fds_after+=("$(store_fd_count)")
  echo "after run $run: VmRSS $((rss_after[-1] / 1024)) MB (${rss_after[-1]} kB)," \
    "${fds_after[-1]} open descriptors (${store_fds_after[-1]} of the keyword store)"
  stats=$(vq_report_stats "$((seconds * run))")
  echo "$stats"
  suspended=$(sed -n 's/.*engines suspended: \([0-9]*\);.*/\1/p' <<<"$stats")
  faults=$(sed -n "s/.*the site's own faults: \([0-9]*\).*/\1/p" <<<"$stats")
  ((suspended == 0)) || fail "after run $run: $suspended engines suspended (false suspensions)"
  ((faults == 0)) || fail "after run $run: $faults faults of the site's own"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
vq_check_index_files "$site" || fail "index files not well-formed"
if [[ -s $site/error.log ]]; then
  echo "  error log: $(wc -l <"$site/error.log") lines; the first:"
  head -3 "$site/error.log" | sed 's/^/    /'
fi

if ((!lsan)) && ((${#rss_after[@]} == runs)); then
  sizes="before $((rss_before / 1024)) MB"
  for n in $(seq 0 $((runs - 1))); do sizes+=", after run $((n + 1)) $((rss_after[n] / 1024)) MB"; done
  echo "VmRSS: $sizes"
  for n in $(seq 1 $((runs - 1))); do
    growth=$((rss_after[n] - rss_after[n - 1]))
    bound=$((rss_growth_mb * 1024))
    percent_bound=$((rss_after[n - 1] * rss_growth_percent / 100))
    ((percent_bound > bound)) && bound=$percent_bound
    echo "  run $((n + 1)): $((growth / 1024)) MB ($growth kB) more than after run $n," \
      "at most $((bound / 1024)) MB allowed"
    ((growth <= bound)) ||
      fail "the resident size grew by $((growth / 1024)) MB in run $((n + 1))"
  done
  host_threads=$(sed -n 's/^\(io\|waiting\) *= *\([0-9]*\).*/\2/p' "$site/site.toml" | paste -sd+ -)
  host_threads=$((host_threads))
  other_bound=$((fds_before - store_fds_before + fd_slack))
  store_bound=$((host_threads + 16 + fd_slack))
  others="before $((fds_before - store_fds_before))"
  stores="before $store_fds_before"
  for n in $(seq 0 $((runs - 1))); do
    others+=", after run $((n + 1)) $((fds_after[n] - store_fds_after[n]))"
    stores+=", after run $((n + 1)) ${store_fds_after[n]}"
    ((fds_after[n] - store_fds_after[n] <= other_bound)) ||
      fail "after run $((n + 1)): $((fds_after[n] - store_fds_after[n])) open descriptors" \
        "besides the keyword store's, $((fds_before - store_fds_before)) before"
    ((store_fds_after[n] <= store_bound)) ||
      fail "after run $((n + 1)): ${store_fds_after[n]} descriptors of the keyword store"
  done
  echo "open descriptors but the keyword store's: $others; at most $other_bound allowed"
  echo "the keyword store's descriptors: $stores; at most $store_bound allowed" \
    "($host_threads threads)"
fi

if ((lsan)); then
  vq_stop_host 120
  echo "the host exited with status $host_status"
  ((host_status == 0)) || fail "the host exited with status $host_status"
  if grep -E 'ERROR: (LeakSanitizer|AddressSanitizer)|runtime error:' "$site/host.out"; then
    fail "the sanitizers reported errors (above; the host's output: $site/host.out)"
  fi
fi

if ((${#failures[@]})); then
  keep_work=1
  vq_stop_host
  echo "load: ${#failures[@]} checks failed (the site and the host's output are kept in $work)"
  exit 1
fi
echo "load: every check passed"
