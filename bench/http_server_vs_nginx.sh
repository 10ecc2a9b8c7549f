#!/usr/bin/env bash
# Requests per second of the host's HTTP server with a trivial handler, side by side with
# nginx serving the same 1,150-byte file, under wrk on loopback.
#
#   bench/http_server_vs_nginx.sh [BUILD_DIR] [RUNS] [SECONDS]
#
# BUILD_DIR holds the Release build with benchmarks (default build/bench):
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIQUERY_TESTS=OFF \
#         -DVANTIQUERY_BENCHMARKS=ON
#   cmake --build build/bench --target http_server_bench_server
# Needs nginx, wrk and curl (scripts/install-deps.sh --test). The load is
# `wrk -t2 -c64 -d<SECONDS>s --latency`, RUNS times per configuration (default 3 × 10 s)
# after a 3 s warm-up each; the configurations take turns in every round, so that a
# change in the machine's load falls on all of them. wrk shares the machine's cores with
# the servers. Prints each run, then per configuration the median and (min-max) of
# requests/s and of the p50 and p99 latencies, and the servers' resident memory when idle.
# With VANTIQUERY_BENCH_KV=1 in the environment it also prints, last, the same figures as
# `key=value` lines (NAME.rps.median, NAME.rps.min, NAME.rps.max, ...) for bench/run-all.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_dir=${1:-build/bench}
runs=${2:-3}
seconds=${3:-10}
server_binary="$build_dir/bench/http_server_bench_server"
data_file="$here/data/search-response-utf16.xml"
for tool in nginx wrk curl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh --test)" >&2; exit 1; }
done
[[ -x "$server_binary" ]] || { echo "no $server_binary: build the target http_server_bench_server" >&2; exit 1; }

work=$(mktemp -d /tmp/vantiquery-http-bench.XXXXXX)
# nginx's workers (not root) read the file: the folders must be open to them.
chmod 755 "$work"
mkdir -p "$work/www" "$work/logs"
cp "$data_file" "$work/www/search.xml"
cat > "$work/nginx.conf" <<CONF
worker_processes 2; daemon off; pid $work/nginx.pid; error_log $work/logs/error.log warn;
events { worker_connections 1024; }
http { include /etc/nginx/mime.types; access_log off; sendfile on; tcp_nopush on; keepalive_timeout 65;
  server { listen 127.0.0.1:18180; root $work/www; } }
CONF

pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop_all EXIT

nginx -p "$work" -c "$work/nginx.conf" & pids+=($!); nginx_pid=$!
"$server_binary" "$data_file" 18181 2 2>"$work/logs/server2.log" & pids+=($!); server2_pid=$!
"$server_binary" "$data_file" 18182 1 2>"$work/logs/server1.log" & pids+=($!); server1_pid=$!

names=("nginx" "server-2io" "server-2io-file" "server-1io")
urls=("http://127.0.0.1:18180/search.xml" "http://127.0.0.1:18181/search.xml"
      "http://127.0.0.1:18181/file/search.xml" "http://127.0.0.1:18182/search.xml")
declare -A process=([nginx]=$nginx_pid [server-2io]=$server2_pid [server-1io]=$server1_pid)

for url in "${urls[@]}"; do
  for _ in $(seq 50); do curl -s -o /dev/null "$url" && break; sleep 0.1; done
  length=$(curl -s -o /dev/null -w '%{size_download}' "$url")
  [[ "$length" == 1150 ]] || { echo "$url answered $length bytes, not 1150" >&2; exit 1; }
done

# Resident memory of a process and its children (nginx's workers), in kB.
resident_kb() {
  local pid=$1 children
  children=$(pgrep -P "$pid" | tr '\n' ',' || true)
  ps -o rss= -p "${children}${pid}" | awk '{ sum += $1 } END { print sum }'
}
echo "idle resident memory at start:"
for name in nginx server-2io server-1io; do echo "  $name: $(resident_kb "${process[$name]}") kB"; done

for url in "${urls[@]}"; do wrk -t2 -c64 -d3s "$url" >/dev/null; done
for round in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    echo "== ${names[$i]} run $round"
    wrk -t2 -c64 -d"${seconds}s" --latency "${urls[$i]}" | tee "$work/${names[$i]}.$round"
  done
done

sleep 1
echo "idle resident memory after the load:"
for name in nginx server-2io server-1io; do echo "  $name: $(resident_kb "${process[$name]}") kB"; done

# to_us, statistics, summary and figures.
source "$here/lib_figures.sh"
# One figure of a configuration's runs, one number a line: rps, p50_us or p99_us.
runs_of() {
  local name=$1 figure=$2
  case $figure in
    rps) cat "$work/$name".* | awk '/^Requests\/sec:/ { printf "%d\n", $2 }' ;;
    p50_us) cat "$work/$name".* | awk '$1 == "50%" { print $2 }' | to_us ;;
    p99_us) cat "$work/$name".* | awk '$1 == "99%" { print $2 }' | to_us ;;
  esac
}
echo
echo "| configuration | req/s median (min-max) | p50 us | p99 us |"
echo "| --- | --- | --- | --- |"
for name in "${names[@]}"; do
  echo "| $name | $(runs_of "$name" rps | summary) | $(runs_of "$name" p50_us | summary) |" \
    "$(runs_of "$name" p99_us | summary) |"
done
if [[ ${VANTIQUERY_BENCH_KV:-} == 1 ]]; then
  for name in "${names[@]}"; do
    for figure in rps p50_us p99_us; do runs_of "$name" "$figure" | figures "$name.$figure"; done
  done
fi
