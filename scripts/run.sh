#!/usr/bin/env bash
# Sets up what the site needs, builds in Release and starts it. Until the web host is
# part of the build, this builds the command and shows what it offers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build_dir=${VANTIQUERY_BUILD_DIR:-build/release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIQUERY_TESTS=OFF
cmake --build "$build_dir" -j "$(nproc)" --target vantiquery_command vantiquery

# The segmentation's word lists, built once from jieba's dictionary into the site's
# folder (site/ under the project for now; its site.toml may name another folder).
wordlists=site/wordlists
if [[ ! -f "$wordlists/WordListZ.vwl" ]]; then
  jieba_dictionary=$(dpkg -L python3-jieba | grep '/jieba/dict.txt$' | head -n 1)
  "$build_dir/cli/vantiquery" wordlists build --from "$jieba_dictionary" --out "$wordlists"
fi

"$build_dir/cli/vantiquery" --help
echo
echo "\$ vantiquery segment --site site 我们在北京大学学习中文分词"
"$build_dir/cli/vantiquery" segment --site site 我们在北京大学学习中文分词
