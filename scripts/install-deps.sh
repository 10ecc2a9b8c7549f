#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with. Safe to run again:
# it asks apt only when a package is missing.
#
#   scripts/install-deps.sh           what building and running the site needs
#   scripts/install-deps.sh --test    plus what the tests and benchmarks need
set -euo pipefail

# python3-jieba ships jieba's dictionary (dict.txt), from which the segmentation's word
# lists are built.
build_packages=(
  build-essential cmake ninja-build pkg-config ccache
  libicu-dev libpcre2-dev libpugixml-dev libxml2-dev libcurl4-openssl-dev ca-certificates
  libsqlite3-dev libtomlplusplus-dev unixodbc-dev libsodium-dev libcli11-dev
  libboost1.81-dev python3-jieba
)
# The ODBC keyword store is tested against a private PostgreSQL server through the
# psqlODBC driver; FreeTDS is the driver a SQL Server site uses. Expat is the strict XML
# reader the written files are held against; lynx, w3m, html2text and hyperfine are the
# peers the content-text benchmark runs beside; friso is a peer of the segmentation
# (bench/textseg_compare.sh); python3-lxml is the item extraction's peer, an HTML parse
# and an XPath selection of the same engine page (bench/peers/lxml_items.py). The HTTP
# server is measured with wrk beside nginx serving the same file; the site's benchmark
# reads the hit counts back with sqlite3. The browser tests drive Debian's Chromium with
# playwright-core from npm (Node.js and npm); fonts-noto-cjk renders the pages' Chinese in
# their screenshots. The tests build the project a second time with Clang, whose
# -Wthread-safety checks the lock annotations.
test_packages=(
  clang clang-format libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
  postgresql odbc-postgresql tdsodbc
  lynx w3m html2text hyperfine
  wrk nginx curl sqlite3
  friso libfriso-dev friso-dict python3-lxml
  chromium fonts-noto-cjk nodejs
)

packages=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  packages+=("${test_packages[@]}")
  # Some Node.js builds bring npm with them; Debian's own comes as a package of its own.
  if ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
  fi
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

# psqlODBC writes every connection's traffic to /tmp/psqlodbc_*.log when CommLog is on,
# which Debian's driver entries turn on: a site's keywords would pile up there.
quiet_odbc_drivers() {
  if [[ -f /etc/odbcinst.ini ]] && grep -q '^CommLog=1' /etc/odbcinst.ini; then
    "${sudo_cmd[@]}" sed -i 's/^CommLog=1/CommLog=0/' /etc/odbcinst.ini
    echo "install-deps: turned psqlODBC's CommLog off in /etc/odbcinst.ini"
  fi
}
trap quiet_odbc_drivers EXIT

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
