#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with Clang, AddressSanitizer and UBSan in
# build/fuzz, and runs each for SECONDS (default 10) from its seed corpus in
# tests/fuzz/corpus/<target>. What a run finds is kept in build/fuzz/findings/ and fails
# the script; make it a regular test.
#
#   scripts/fuzz.sh [SECONDS]          every target
#   scripts/fuzz.sh SECONDS TARGET...  the ones named (the folders of tests/fuzz/corpus)
#
# The page and file targets get the markup tokens of tests/fuzz/dicts/html.dict, the
# request target those of http.dict.
#
# The inputs a run discovers go to a corpus under build/fuzz/, not into the repository.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=()
  for seeds in tests/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

build_dir=${VANTIQUERY_FUZZ_BUILD_DIR:-build/fuzz}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTIQUERY_FUZZ=ON -DVANTIQUERY_TESTS=OFF -DVANTIQUERY_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target fuzz_targets

mkdir -p "$build_dir/findings"
status=0
for target in "${targets[@]}"; do
  corpus="$build_dir/corpus/$target"
  mkdir -p "$corpus"
  dictionary=()
  case "$target" in
    marker_text | content_text | web_page_charset | cache_files | html_reading)
      dictionary=(-dict=tests/fuzz/dicts/html.dict) ;;
    http_request) dictionary=(-dict=tests/fuzz/dicts/http.dict) ;;
  esac
  echo "fuzz: $target for ${seconds} s" >&2
  if ! "$build_dir/tests/fuzz/fuzz_$target" "$corpus" "tests/fuzz/corpus/$target" \
      "${dictionary[@]}" \
      -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build_dir/findings/$target-" 2>"$build_dir/$target.log"; then
    echo "fuzz: $target found a fault; the input is in $build_dir/findings/:" >&2
    tail -n 30 "$build_dir/$target.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build_dir/$target.log" |
      sed "s/^/fuzz: $target: /" >&2
  fi
done
exit "$status"
