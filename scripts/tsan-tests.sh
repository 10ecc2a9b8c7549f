#!/usr/bin/env bash
# Runs the host's and the HTTP server's tests of a tree built with ThreadSanitizer
# (-DVANTIQUERY_TSAN=ON): the harvests, their planner and runner, admission, the cached
# answers, the engines' health, the site's pages under many requests, the waiting pool and
# the server. A data race, a lock taken in two orders or a thread left running fails it.
#
#   scripts/tsan-tests.sh BUILD_DIR
set -euo pipefail
build_dir=${1:?usage: scripts/tsan-tests.sh BUILD_DIR}
cd "$(dirname "$0")/.."

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4"
# ThreadSanitizer maps its shadow memory at fixed addresses, which a kernel's randomised
# layout may already hold: the tests run with the layout fixed.
run() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    setarch "$(uname -m)" -R "$@"
  else
    "$@"
  fi
}

status=0
for binary in server/server_test host/host_test; do
  echo "tsan-tests: $binary"
  run "$build_dir/tests/$binary" --gtest_brief=1 || status=1
done
exit "$status"
