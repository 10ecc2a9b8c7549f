#!/usr/bin/env bash
# Sets up what the tests need, builds with AddressSanitizer and UBSan, builds again with
# Clang to check the lock annotations, starts the PostgreSQL server the ODBC store is
# tested against, and runs every test: the unit tests through CTest, the tests of what
# threads share once more under ThreadSanitizer, then the site in
# headless Chromium (tests/browser/run.sh) and two hosts sharing one database and one
# site folder (tests/e2e/two_hosts.sh), both against the sanitized build's vantiquery, and
# the README's main command as a user runs it (tests/e2e/first_run.sh), then a short run of
# each fuzz target (scripts/fuzz.sh).
# Every part runs even when one before it failed.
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
status=0

# The same sources built again with Clang, in a tree of their own that Clang-only
# targets can be added to: -Wthread-safety proves every member marked GUARDED_BY is used
# with its lock held, and Clang reports what GCC lets through. The tests are built too, so
# the fakes' and the test servers' locking is checked as well; they run from the
# sanitized tree only. Measured from nothing without ccache on two idle cores: 3 min 10 s
# (6 CPU-minutes, of which the libraries and the vantiquery command take about 2.5); 30 s
# with ccache holding an earlier build.
clang_build_dir=${VANTIQUERY_CLANG_BUILD_DIR:-build/clang}
{ cmake -S . -B "$clang_build_dir" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug \
    -DVANTIQUERY_SANITIZE=OFF \
    -DVANTIQUERY_TESTS=ON \
    -DVANTIQUERY_BENCHMARKS=OFF &&
    cmake --build "$clang_build_dir" -j "$(nproc)"; } || status=1

# The ODBC keyword store's tests run against a private PostgreSQL server on loopback,
# stopped again however the run ends (unless it was running before).
pg_exports=$(scripts/postgres-test-server.sh start)
eval "$pg_exports"
stop_postgres() {
  if [[ ${VANTIQUERY_TEST_PG_STARTED:-0} == 1 ]]; then
    scripts/postgres-test-server.sh stop 2>/dev/null || true
  fi
}
trap stop_postgres EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build_dir" -j "$(nproc)" --output-on-failure || status=1

# What many threads share, again under ThreadSanitizer, in a tree of its own that builds
# only the host's and the HTTP server's tests: the harvests and their coordinator,
# admission, the cached answers, the waiting pool, the engines' health, the site's pages
# and the server (scripts/tsan-tests.sh). Clang's: GCC refuses the fences of Asio under it.
tsan_build_dir=${VANTIQUERY_TSAN_BUILD_DIR:-build/tsan}
{ cmake -S . -B "$tsan_build_dir" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug \
    -DVANTIQUERY_TSAN=ON \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
    -DVANTIQUERY_TESTS=ON \
    -DVANTIQUERY_BENCHMARKS=OFF &&
    cmake --build "$tsan_build_dir" -j "$(nproc)" --target host_test server_test &&
    scripts/tsan-tests.sh "$tsan_build_dir"; } || status=1
tests/browser/run.sh "$build_dir/cli/vantiquery" || status=1
tests/e2e/two_hosts.sh "$build_dir/cli/vantiquery" || status=1
# The README's main command from the checkout, and a bare `serve --demo` in its root.
tests/e2e/first_run.sh "$build_dir" || status=1
# Memory and answer times under a hostile mix, on the build without sanitizers.
tests/e2e/hostile_mix.py "$clang_build_dir/cli/vantiquery" || status=1
# A short run of each fuzz target from its seeds (a tree of its own, built with Clang's
# libFuzzer and the sanitizers); scripts/fuzz.sh SECONDS runs them longer.
scripts/fuzz.sh 10 || status=1
exit "$status"
