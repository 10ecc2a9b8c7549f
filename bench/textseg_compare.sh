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
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
texts=bench/data/short-texts-zh.txt
build=${VANTIQUERY_BENCH_BUILD_DIR:-build/bench}
friso_ini=${FRISO_INI:-/etc/friso/friso.ini}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIQUERY_BENCHMARKS=ON \
  -DVANTIQUERY_TESTS=OFF >/dev/null
cmake --build "$build" --target textseg_benchmark >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046  # pkg-config prints several words on purpose
cc -O2 -o "$work/friso_segment" bench/peers/friso_segment.c $(pkg-config --cflags --libs friso)

echo "# $(date -u '+%F %T UTC'); nproc $(nproc);$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "## Vantiquery (min over $rounds repetitions; Time is wall clock, CPU is the process's)"
"$build/bench/textseg_benchmark" --benchmark_repetitions="$rounds" \
  --benchmark_report_aggregates_only=true 2>&1 | grep -E '^(Benchmark|BM_.*_(min|median) )'
echo "## jieba"
/usr/bin/python3 bench/peers/jieba_cut.py "$texts" "$rounds"
echo "## friso"
"$work/friso_segment" "$friso_ini" "$texts" "$rounds"
echo "# end; load $(cut -d' ' -f1-3 /proc/loadavg)"
