#!/usr/bin/env bash
# Two web hosts in front of one keyword store: two `vantiquery serve` processes share one
# site folder and one PostgreSQL database through ODBC (psqlODBC's "PostgreSQL Unicode"
# driver), as a site with several web servers runs. A search harvested by one host is
# served from the cache by the other, through the JSON interface and through search.asp.
#
#   tests/e2e/two_hosts.sh BUILD_DIR/cli/vantiquery
#
# The database server is the tests' private one (scripts/postgres-test-server.sh): the
# one whose VANTIQUERY_TEST_PG_PORT and VANTIQUERY_TEST_PG_PASSWORD_FILE are set, or one
# started here and stopped again at the end. The hosts log in as a role made for this
# run, whose own schema holds the keyword table; role and schema are dropped at the end.
# The password reaches one host through an environment variable (password_env) and the
# other through the owner-only file (password_file); it is never on a command line.
#
# Ends with "two_hosts: N passed, M failed"; exit status 0 when every check passed and
# both hosts stopped cleanly, 1 otherwise, 2 for a wrong command line.
set -euo pipefail

if [[ $# -ne 1 || ! -x $1 ]]; then
  echo "usage: $0 PATH/TO/vantiquery" >&2
  exit 2
fi
vantiquery=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)

say() { echo "two_hosts: $*" >&2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vantiquery-two-hosts.XXXXXX")
site=$work/site
mkdir -p "$site"
passed=0
failed=0
started_postgres=0
role=""
declare -A host_pids=()
declare -A host_addresses=()

check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok - $what"
  else
    failed=$((failed + 1))
    echo "not ok - $what"
  fi
}

psql_admin() {
  PGPASSFILE=$work/pgpass psql -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 \
    -p "$VANTIQUERY_TEST_PG_PORT" -U vantiquery -d vantiquery_test "$@"
}

# Stops host NAME; returns its exit status.
stop_host() {
  local pid=${host_pids[$1]:-}
  [[ -n $pid ]] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  local waited
  for waited in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    say "host $1 did not stop in 10 s; killing it"
    kill -KILL "$pid" 2>/dev/null || true
  fi
  local status=0
  wait "$pid" 2>/dev/null || status=$?
  unset "host_pids[$1]"
  return "$status"
}

cleanup() {
  local status=$?
  local name
  for name in "${!host_pids[@]}"; do stop_host "$name" || true; done
  if [[ $status -ne 0 ]]; then
    for name in a b; do
      if [[ -s $work/$name.err ]]; then
        say "--- host $name: standard error (last lines)"
        tail -n 30 "$work/$name.err" >&2
      fi
      if [[ -s $work/$name-error.log ]]; then
        say "--- host $name: error log (last lines)"
        tail -n 30 "$work/$name-error.log" >&2
      fi
    done
  fi
  if [[ -n $role ]]; then
    printf 'DROP SCHEMA IF EXISTS %s CASCADE;\nDROP ROLE IF EXISTS %s;\n' "$role" "$role" |
      psql_admin >/dev/null 2>&1 || say "could not drop the role $role"
  fi
  if ((started_postgres == 1)); then
    "$root/scripts/postgres-test-server.sh" stop 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ -z ${VANTIQUERY_TEST_PG_PORT:-} || -z ${VANTIQUERY_TEST_PG_PASSWORD_FILE:-} ]]; then
  eval "$("$root/scripts/postgres-test-server.sh" start)"
  started_postgres=$VANTIQUERY_TEST_PG_STARTED
fi
password_file=$VANTIQUERY_TEST_PG_PASSWORD_FILE
(umask 077 && printf '127.0.0.1:%s:vantiquery_test:vantiquery:%s\n' "$VANTIQUERY_TEST_PG_PORT" \
  "$(head -n 1 "$password_file")" >"$work/pgpass")

# A role of this run, with the test role's password, owning the schema its keyword table
# goes into (the first on its search path).
role=vq_two_hosts_$((RANDOM * 32768 + RANDOM))
{
  printf "CREATE ROLE %s LOGIN PASSWORD '%s';\n" "$role" "$(head -n 1 "$password_file")"
  printf 'GRANT %s TO vantiquery;\nCREATE SCHEMA AUTHORIZATION %s;\n' "$role" "$role"
} | psql_admin >/dev/null

# The demo site on the database server instead of SQLite.
sed '/^\[database\]/,/^$/d' "$root/site/demo/site.toml" >"$site/site.toml"
cat >>"$site/site.toml" <<EOF

[database]
backend = "odbc"
driver = "PostgreSQL Unicode"
dialect = "postgres"
name = "vantiquery_test"
user = "$role"
server = "127.0.0.1,$VANTIQUERY_TEST_PG_PORT"
password_env = "VANTIQUERY_TWO_HOSTS_DB_PASSWORD"
password_file = "$password_file"
EOF
"$vantiquery" db init --site "$site" >/dev/null

# Host NAME on a free port; with a second argument, the password comes from the
# environment variable rather than the file.
start_host() {
  local name=$1 from_env=${2:-}
  if [[ -n $from_env ]]; then
    VANTIQUERY_TWO_HOSTS_DB_PASSWORD=$(head -n 1 "$password_file") \
      "$vantiquery" serve --site "$site" --static "$root/site/static" --demo \
      --listen 127.0.0.1:0 --access-log "" --error-log "$work/$name-error.log" \
      >"$work/$name.out" 2>"$work/$name.err" &
  else
    "$vantiquery" serve --site "$site" --static "$root/site/static" --demo \
      --listen 127.0.0.1:0 --access-log "" --error-log "$work/$name-error.log" \
      >"$work/$name.out" 2>"$work/$name.err" &
  fi
  host_pids[$name]=$!
  local attempt address=""
  for attempt in $(seq 1 300); do
    address=$(sed -n '1s|^Vantiquery serves \(http://[^ ]*\)/ .*|\1|p' "$work/$name.out")
    [[ -n $address ]] && break
    if ! kill -0 "${host_pids[$name]}" 2>/dev/null; then
      say "host $name stopped at its start"
      exit 1
    fi
    sleep 0.1
  done
  if [[ -z $address ]]; then
    say "host $name did not say where it serves within 30 s"
    exit 1
  fi
  host_addresses[$name]=$address
  say "host $name serves $address"
}
start_host a env
start_host b

# The value of a JSON answer at a path of keys ("fromCache", "items.0.sources", "count").
json_value() {
  python3 -c '
import json, sys
value = json.load(sys.stdin)
for key in sys.argv[1].split("."):
    value = value[int(key)] if isinstance(value, list) else value[key]
print(json.dumps(value, ensure_ascii=False, sort_keys=True))' "$1"
}

# The sources of the item whose address the GBK and the UTF-8 demo engines both return.
shared_sources() {
  python3 -c '
import json, re, sys
items = json.load(sys.stdin)["items"]
print(json.dumps([i["sourceText"] for i in items if re.search(r"/page/common/1\?", i["url"])][0],
                 ensure_ascii=False))'
}

# How many engines an answer asked (those a cached answer lists only brought its items).
asked_engines() {
  python3 -c '
import json, sys
print(sum(1 for e in json.load(sys.stdin)["engines"] if e["outcome"] != "cached"))'
}

utf8_query() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
gbk_query() {
  python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1].encode("gbk")))' "$1"
}
gbk_hex() { python3 -c 'import sys; print(sys.argv[1].encode("gbk").hex().upper())' "$1"; }

api_search() {
  curl -sS --max-time 60 "${host_addresses[$1]}/api/search?per_page=100&q=$(utf8_query "$2")"
}

equals() { [[ $1 == "$2" ]] || { say "expected $2, got $1"; return 1; }; }
contains() { [[ $1 == *"$2"* ]] || { say "expected to find $2"; return 1; }; }
lacks() { [[ $1 != *"$2"* ]] || { say "did not expect $2"; return 1; }; }
positive() { [[ $1 =~ ^[0-9]+$ && $1 -gt 0 ]] || { say "expected a count above 0, got $1"; return 1; }; }

# One direction: a search harvested by host FIRST, then asked of host SECOND.
across() {
  local first=$1 second=$2 keyword=$3
  local harvested cached page
  harvested=$(api_search "$first" "$keyword")
  check "host $first harvests $keyword" equals "$(json_value fromCache <<<"$harvested")" false
  check "host $first finds items for $keyword" positive "$(json_value count <<<"$harvested")"
  check "host $first merges the address the GBK and the UTF-8 engines both put first" \
    equals "$(shared_sources <<<"$harvested")" '"国标搜索 1，万维搜索 1"'

  cached=$(api_search "$second" "$keyword")
  check "host $second serves $keyword from the cache" \
    equals "$(json_value fromCache <<<"$cached")" true
  check "host $second harvests no engine for $keyword" equals "$(asked_engines <<<"$cached")" 0
  check "host $second answers the items host $first harvested" \
    equals "$(json_value items <<<"$cached")" "$(json_value items <<<"$harvested")"

  page=$(curl -sS --max-time 30 "${host_addresses[$second]}/search.asp?keyword=$(gbk_query "$keyword")" |
    iconv -f GBK -t UTF-8)
  check "search.asp on host $second sends the browser to search.html" \
    contains "$page" "location.replace('search.html?keyword=$(gbk_hex "$keyword")&tn="
  check "search.asp on host $second starts no harvest" lacks "$page" "<iframe"
}

across a b "两台主机"
across b a "共用缓存"

rows=$(printf 'SELECT Keyword FROM %s.Keyword ORDER BY ID;\n' "$role" | psql_admin)
check "the hosts share one keyword table, one row a keyword" equals "$rows" $'两台主机\n共用缓存'
stats=$(curl -sS --max-time 30 "${host_addresses[b]}/api/stats")
check "host b asked the engines only for its own harvest" \
  equals "$(json_value engines.0.requests <<<"$stats")" 1

# One keyword asked of both hosts at once: one host harvests it, the other waits for that
# harvest and serves what it cached.
api_search a "同时搜索" >"$work/at-once-a.json" &
at_once_a=$!
api_search b "同时搜索" >"$work/at-once-b.json"
wait "$at_once_a"
check "both hosts answer the same items for a keyword asked of both at once" \
  equals "$(json_value items <"$work/at-once-b.json")" "$(json_value items <"$work/at-once-a.json")"
check "both hosts find items for it" positive "$(json_value count <"$work/at-once-a.json")"
requests=0
for name in a b; do
  stats=$(curl -sS --max-time 30 "${host_addresses[$name]}/api/stats")
  requests=$((requests + $(json_value engines.0.requests <<<"$stats")))
done
check "the two hosts asked each engine once for it" equals "$requests" 3

for name in a b; do
  check "host $name stops cleanly" stop_host "$name"
done

echo "two_hosts: $passed passed, $failed failed"
((failed == 0))
