#!/usr/bin/env bash
# Sets up what the site needs, builds in Release and starts it. Until the web host is
# part of the build, this builds the command and shows what it offers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build_dir=${VANTIQUERY_BUILD_DIR:-build/release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIQUERY_TESTS=OFF
cmake --build "$build_dir" -j "$(nproc)" --target vantiquery_command vantiquery

"$build_dir/cli/vantiquery" --help
