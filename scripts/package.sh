#!/usr/bin/env bash
# Builds the Debian package (build/package/vantiquery_1.0_amd64.deb): the command, the
# site's static files, the word lists, a sample /etc/vantiquery/site.toml and the
# systemd unit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${VANTIQUERY_PACKAGE_DIR:-build/package}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIQUERY_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DVANTIQUERY_WORDLISTS=ON
cmake --build "$build_dir" -j "$(nproc)"
(cd "$build_dir" && cpack)
ls -l "$build_dir"/*.deb
