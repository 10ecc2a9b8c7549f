#!/usr/bin/env bash
# Sets up what the tests need, builds with AddressSanitizer and UBSan, and runs every
# test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test

build_dir=${VANTIQUERY_TEST_BUILD_DIR:-build/test}
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DVANTIQUERY_SANITIZE=ON \
  -DVANTIQUERY_TESTS=ON \
  -DVANTIQUERY_BENCHMARKS=ON
cmake --build "$build_dir" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build_dir" -j "$(nproc)" --output-on-failure
