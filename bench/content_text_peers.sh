#!/usr/bin/env bash
# ContentText beside the whole-process HTML-to-text tools, on the same page, in one run.
#
#   bench/content_text_peers.sh [BUILD_DIR] [RUNS]
#
# Needs lynx, w3m, html2text and hyperfine (scripts/install-deps.sh --test) and a
# Release build of the benchmarks (default BUILD_DIR build/bench):
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIQUERY_BENCHMARKS=ON
#   cmake --build build/bench --target snapshot_benchmark
#
# The tools run as the peer figures in ../shared/bench-data/PEERS.md were measured
# (hyperfine -N, 3 warm-up runs); ContentText runs in-process through snapshot_benchmark.
# MB/s counts 10^6 bytes of the page per second. The machine is shared and noisy, so
# every figure is the best of RUNS runs (the minimum time), which is the steadiest.
# With VANTIQUERY_BENCH_KV=1 in the environment it also prints, last, every figure's
# median, minimum and maximum as `key=value` lines (bench/peers/json_figures.py), which
# bench/run-all reads.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
BUILD=${1:-$ROOT/build/bench}
RUNS=${2:-10}
PAGE=$HERE/data/article-zh.html
BENCHMARK=$BUILD/bench/snapshot_benchmark

for tool in lynx w3m html2text hyperfine; do
  command -v "$tool" > /dev/null || { echo "content_text_peers: $tool is not installed" >&2; exit 2; }
done
[[ -x $BENCHMARK ]] || { echo "content_text_peers: no $BENCHMARK (see the header)" >&2; exit 2; }

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

hyperfine -N --style none --warmup 3 --runs "$RUNS" --export-json "$OUT/peers.json" \
  -n "lynx -dump" "lynx -dump -nolist -force_html -assume_charset=utf-8 -display_charset=utf-8 $PAGE" \
  -n "w3m -dump" "w3m -dump -T text/html -I UTF-8 -O UTF-8 $PAGE" \
  -n "html2text" "html2text -utf8 -nobs $PAGE" > /dev/null
"$BENCHMARK" --benchmark_repetitions="$RUNS" --benchmark_out="$OUT/ours.json" \
  --benchmark_out_format=json > /dev/null 2>&1

python3 - "$OUT/peers.json" "$OUT/ours.json" "$PAGE" <<'PY'
import json, os, sys
peers, ours, page = sys.argv[1:4]
size = os.path.getsize(page)
print("page %s: %d bytes; best of %d runs each" % (os.path.basename(page), size,
      len(json.load(open(peers))["results"][0]["times"])))
fastest = 0.0
for r in json.load(open(peers))["results"]:
    best = min(r["times"])
    fastest = max(fastest, size / 1e6 / best)
    print("  %-44s %8.2f ms  %8.1f MB/s  (whole process)" % (r["command"], best * 1e3, size / 1e6 / best))
best = {}
for b in json.load(open(ours))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"].split("/")[0]
    if name not in best or b["real_time"] < best[name]["real_time"]:
        best[name] = b
labels = {"BM_ContentText": "ContentText, nine steps",
          "BM_ContentTextWithoutBlockComments": "ContentText, no /* in the page",
          "BM_KeywordTag": "KeywordTag, three words (on the page's text)"}
for name, b in best.items():
    print("  %-44s %8.2f ms  %8.1f MB/s  (in process, %.0fx the fastest tool; output %d units)" % (
        labels.get(name, name), b["real_time"], b["MB/s"], b["MB/s"] / fastest,
        b.get("output units", 0)))
PY
if [[ ${VANTIQUERY_BENCH_KV:-} == 1 ]]; then
  echo "page_bytes=$(stat -c %s "$PAGE")"
  python3 "$HERE/peers/json_figures.py" hyperfine "$OUT/peers.json"
  python3 "$HERE/peers/json_figures.py" google "$OUT/ours.json"
fi
