#!/usr/bin/env bash
# Sets up what the site needs, builds in Release and runs the demo site at
# http://127.0.0.1:8080/ : the embedded SQLite keyword store, the word lists built from
# jieba's dictionary, and the demo engines on loopback beside it.
#
#   scripts/run.sh                 set up, build and serve (Ctrl+C stops it)
#   VANTIQUERY_SITE=DIR scripts/run.sh   use another site folder (default: var/demo-site)
#
# The demo's site folder holds its site.toml (copied once from site/demo/site.toml: edit
# the copy), the word lists, the keyword store and the cache files.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build_dir=${VANTIQUERY_BUILD_DIR:-build/release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIQUERY_TESTS=OFF
cmake --build "$build_dir" -j "$(nproc)" --target vantiquery_command vantiquery
vantiquery="$build_dir/cli/vantiquery"

site=${VANTIQUERY_SITE:-var/demo-site}
mkdir -p "$site"
if [[ ! -f "$site/site.toml" ]]; then
  cp site/demo/site.toml "$site/site.toml"
  echo "run.sh: made $site/site.toml from site/demo/site.toml"
fi

# The segmentation's word lists, built once from jieba's dictionary.
if [[ ! -f "$site/wordlists/WordListZ.vwl" ]]; then
  jieba_dictionary=$(dpkg -L python3-jieba | grep '/jieba/dict.txt$' | head -n 1)
  "$vantiquery" wordlists build --from "$jieba_dictionary" --out "$site/wordlists"
fi

echo "run.sh: the admin pages open once a password is set:"
echo "        $vantiquery admin-password --site $site"
exec "$vantiquery" serve --site "$site" --static site/static --demo
