#!/usr/bin/env bash
# A private PostgreSQL server on loopback for the tests of the ODBC keyword store.
#
#   eval "$(scripts/postgres-test-server.sh start)"   start (or reuse) the server
#   scripts/postgres-test-server.sh stop              stop it cleanly
#
# `start` prints, for the caller to eval:
#   export VANTIQUERY_TEST_PG_PORT=<port>
#   export VANTIQUERY_TEST_PG_PASSWORD_FILE=<file holding the test role's password>
#   export VANTIQUERY_TEST_PG_STARTED=<1 when this call started the server, 0 when it
#                                      was running already>
# Everything else goes to stderr. The server runs without systemd, as the `postgres` user
# when started by root, on a free loopback port; its socket folder is private. The role
# `vantiquery` (password generated on first start, kept in a 0600 file and never printed
# or passed on a command line) owns the database `vantiquery_test` and may create roles,
# which the tests use for logins with awkward passwords. The folder is kept when the
# server stops, so that the next start takes a fraction of a second; remove it to begin
# afresh.
set -euo pipefail

pg_bin=${VANTIQUERY_PG_BIN:-/usr/lib/postgresql/15/bin}
state_dir=${VANTIQUERY_PG_DIR:-/tmp/vantiquery-test-pg}
data_dir=$state_dir/data
socket_dir=$state_dir/socket
password_file=$state_dir/password
log_file=$data_dir/server.log
role=vantiquery
database=vantiquery_test

say() { echo "postgres-test-server: $*" >&2; }

# Runs a command as the server's owner: `postgres` when we are root (the server refuses
# to run as root), ourselves otherwise.
as_owner() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

is_running() {
  [[ -f $data_dir/postmaster.pid ]] && as_owner "$pg_bin/pg_ctl" status -D "$data_dir" >/dev/null 2>&1
}

current_port() {
  sed -n 4p "$data_dir/postmaster.pid"
}

# Something already answers on the port, or is it free?
port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The psqlODBC Unicode driver must be known to the driver manager under the name the
# site configuration and the tests use.
ensure_odbc_driver() {
  if odbcinst -q -d -n "PostgreSQL Unicode" >/dev/null 2>&1; then
    return
  fi
  local library
  library=$(find /usr/lib /usr/local/lib -name psqlodbcw.so -print -quit 2>/dev/null || true)
  if [[ -z $library ]]; then
    say "the psqlODBC driver (package odbc-postgresql) is not installed"
    exit 1
  fi
  local template
  template=$(mktemp)
  printf '[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode version)\nDriver=%s\n' \
    "$library" >"$template"
  odbcinst -i -d -f "$template" >/dev/null
  rm -f "$template"
  say "registered the PostgreSQL Unicode ODBC driver ($library)"
}

initialize() {
  say "creating the cluster in $data_dir"
  rm -rf "$state_dir"
  mkdir -p "$data_dir" "$socket_dir"
  chmod 0700 "$state_dir" "$data_dir" "$socket_dir"
  if [[ $(id -u) -eq 0 ]]; then
    # The owner needs to reach its folders; nobody else may.
    chown postgres: "$data_dir" "$socket_dir"
    chmod 0711 "$state_dir"
  fi
  as_owner "$pg_bin/initdb" -D "$data_dir" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 --no-sync --no-instructions >/dev/null
  cat >>"$data_dir/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$socket_dir'
unix_socket_permissions = 0700
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 100
shared_buffers = 32MB
EOF
  # Only this role's logins over TCP, and only with the password.
  cat >"$data_dir/pg_hba.conf" <<EOF
local all postgres trust
host all all 127.0.0.1/32 scram-sha-256
EOF
}

# Creates the role and database on the first start; the password is made here, written
# only to the 0600 file and handed to psql on its standard input.
create_role_and_database() {
  local password
  password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  (umask 077 && printf '%s\n' "$password" >"$password_file.new")
  printf "CREATE ROLE %s LOGIN CREATEROLE PASSWORD '%s';\nCREATE DATABASE %s OWNER %s ENCODING 'UTF8';\n" \
    "$role" "$password" "$database" "$role" |
    as_owner "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$socket_dir" -p "$(current_port)" \
      -U postgres -d postgres >/dev/null
  # Kept only once the role has it, so that a start that failed half way begins afresh.
  mv "$password_file.new" "$password_file"
}

start() {
  ensure_odbc_driver
  local started=0
  if ! is_running; then
    local fresh=0
    if [[ ! -f $data_dir/PG_VERSION || ! -s $password_file ]]; then
      initialize
      fresh=1
    fi
    local attempt port
    for attempt in 1 2 3 4 5 6 7 8; do
      port=$((20000 + RANDOM % 30000))
      port_in_use "$port" && continue
      if as_owner "$pg_bin/pg_ctl" start -D "$data_dir" -l "$log_file" -w -t 30 \
        -o "-p $port" >/dev/null; then
        started=1
        break
      fi
      say "could not start on port $port (attempt $attempt), see $log_file"
    done
    if ((started == 0)); then
      say "the server did not start"
      exit 1
    fi
    if ((fresh == 1)); then
      create_role_and_database
    fi
  fi
  echo "export VANTIQUERY_TEST_PG_PORT=$(current_port)"
  echo "export VANTIQUERY_TEST_PG_PASSWORD_FILE=$password_file"
  echo "export VANTIQUERY_TEST_PG_STARTED=$started"
  say "running on 127.0.0.1:$(current_port)"
}

stop() {
  if is_running; then
    as_owner "$pg_bin/pg_ctl" stop -D "$data_dir" -m fast -w -t 30 >/dev/null
    say "stopped"
  else
    say "not running"
  fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
