#!/usr/bin/env bash
# The dictionary segmentation beside two well-known Chinese segmenters, in one run, on the
# same 1000 texts (bench/data/short-texts-zh.txt):
#
#   textseg_benchmark   WordSegmentation per call, the pipeline alone, the substring-search
#                       reading, and the dictionary load (Release build)
#   jieba.cut           Debian's python3-jieba, run by /usr/bin/python3
#   friso               Debian's libfriso-dev with friso-dict's UTF-8 lexicon, complex and
#                       simple mode
#
#   bench/textseg_compare.sh [ROUNDS]     (default 5; every figure is the fastest round)
#
# The machine is shared: compare figures of the same run, and take the minimum of runs.
# With VANTIQUERY_BENCH_KV=1 in the environment it also prints, last, the figures as
# `key=value` lines for bench/run-all: textseg_benchmark's median, minimum and maximum
# (bench/peers/json_figures.py), jieba's and friso's fastest round and their load times.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
texts=bench/data/short-texts-zh.txt
build=${VANTIQUERY_BENCH_BUILD_DIR:-build/bench}
friso_ini=${FRISO_INI:-/etc/friso/friso.ini}
kv=${VANTIQUERY_BENCH_KV:-0}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIQUERY_BENCHMARKS=ON \
  -DVANTIQUERY_TESTS=OFF >/dev/null
cmake --build "$build" --target textseg_benchmark >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046  # pkg-config prints several words on purpose
cc -O2 -o "$work/friso_segment" bench/peers/friso_segment.c $(pkg-config --cflags --libs friso)

echo "# $(date -u '+%F %T UTC'); nproc $(nproc);$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "## Vantiquery (min over $rounds repetitions; Time is wall clock, CPU is the process's)"
ours=("$build/bench/textseg_benchmark" --benchmark_repetitions="$rounds"
      --benchmark_display_aggregates_only=true)
[[ $kv == 1 ]] && ours+=(--benchmark_out="$work/ours.json" --benchmark_out_format=json)
"${ours[@]}" 2>&1 | grep -E '^(Benchmark|BM_.*_(min|median) )'
echo "## jieba"
jieba=$(/usr/bin/python3 bench/peers/jieba_cut.py "$texts" "$rounds")
echo "$jieba"
echo "## friso"
friso=$("$work/friso_segment" "$friso_ini" "$texts" "$rounds")
echo "$friso"
echo "# end; load $(cut -d' ' -f1-3 /proc/loadavg)"

if [[ $kv == 1 ]]; then
  python3 bench/peers/json_figures.py google "$work/ours.json"
  # "jieba.cut: 61.2 us per text (...); dictionary load 512 ms"
  awk '$1 == "jieba.cut:" { print "jieba.min_us=" $2; print "jieba_load_ms=" $(NF - 1) }' <<< "$jieba"
  # "friso: lexicon load 95 ms", "friso complex mode: 20.1 us per text (...)"
  awk '$1 == "friso:" { print "friso_load_ms=" $4 }
       $3 == "mode:" { print "friso_" $2 ".min_us=" $4 }' <<< "$friso"
fi
