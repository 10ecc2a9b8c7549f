#!/usr/bin/env bash
# Sets up what the site needs, builds in Release and runs the demo site at
# http://127.0.0.1:8080/ : the embedded SQLite keyword store, the word lists built from
# jieba's dictionary, and the demo engines on loopback beside it.
#
#   scripts/run.sh                 set up, build and serve (Ctrl+C stops it)
#   VANTIQUERY_SITE=DIR scripts/run.sh   use another site folder (default: var/demo-site)
#   scripts/run.sh --build-dir DIR --listen HOST:PORT
#                                  serve the vantiquery a build tree already holds (no set
#                                  up, no build), on another address (port 0: any free one)
#
# The demo's site folder holds its site.toml (copied once from site/demo/site.toml: edit
# the copy), the word lists, the keyword store and the cache files.
set -euo pipefail
cd "$(dirname "$0")/.."

prebuilt=""
listen=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --build-dir)
      [[ $# -ge 2 ]] || { echo "run.sh: --build-dir needs a folder" >&2; exit 2; }
      prebuilt=$2
      shift 2
      ;;
    --listen)
      [[ $# -ge 2 ]] || { echo "run.sh: --listen needs HOST:PORT" >&2; exit 2; }
      listen=(--listen "$2")
      shift 2
      ;;
    *)
      echo "run.sh: unknown option $1 (see the top of scripts/run.sh)" >&2
      exit 2
      ;;
  esac
done

if [[ -n $prebuilt ]]; then
  vantiquery="$prebuilt/cli/vantiquery"
  if [[ ! -x $vantiquery ]]; then
    echo "run.sh: $vantiquery is not built" >&2
    exit 1
  fi
else
  scripts/install-deps.sh
  build_dir=${VANTIQUERY_BUILD_DIR:-build/release}
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIQUERY_TESTS=OFF
  cmake --build "$build_dir" -j "$(nproc)" --target vantiquery_command vantiquery
  vantiquery="$build_dir/cli/vantiquery"
fi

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
exec "$vantiquery" serve --site "$site" --static site/static --demo "${listen[@]}"
