#!/usr/bin/env bash
# Runs a command against a throw-away PostgreSQL cluster:
#   scripts/with-postgres.sh ctest --test-dir build -R Pg
# KEELSON_PG_DURABLE=1 keeps fsync and synchronous commit on (benchmarks).
# The cluster lives in a temporary folder, listens on a free loopback port
# and a unix socket in that folder, and is stopped and removed on exit.
# Exports KEELSON_PG_DSN plus PGHOST/PGPORT/PGUSER/PGDATABASE.
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi

pgbin=${KEELSON_PG_BIN:-}
if [[ -z "$pgbin" ]]; then
  for d in /usr/lib/postgresql/*/bin; do
    [[ -x "$d/initdb" ]] && pgbin=$d
  done
fi
if [[ -z "$pgbin" || ! -x "$pgbin/initdb" ]]; then
  echo "with-postgres: no PostgreSQL server binaries found (set KEELSON_PG_BIN)" >&2
  exit 1
fi

# The server refuses to run as root: run it as the postgres system user.
as_pg=()
if [[ $(id -u) -eq 0 ]]; then
  if ! id postgres >/dev/null 2>&1; then
    echo "with-postgres: running as root but there is no 'postgres' user" >&2
    exit 1
  fi
  as_pg=(runuser -u postgres --)
fi

base=$(mktemp -d "${TMPDIR:-/tmp}/keelson-pg.XXXXXX")
chmod 755 "$base"
if [[ ${#as_pg[@]} -gt 0 ]]; then chown postgres: "$base"; fi
data="$base/data"
log="$base/server.log"
started=0

cleanup() {
  local rc=$?
  if [[ $started -eq 1 ]]; then
    "${as_pg[@]}" "$pgbin/pg_ctl" -D "$data" -m immediate -w -t 20 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$base"
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A free loopback port: ask the kernel for one.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()' 2>/dev/null || true)
if [[ -z "$port" ]]; then
  port=$((20000 + RANDOM % 20000))
fi

user=keelson
"${as_pg[@]}" "$pgbin/initdb" -D "$data" -U "$user" -A trust -E UTF8 --locale=C.UTF-8 \
  --no-sync >"$base/initdb.log" 2>&1 || {
  echo "with-postgres: initdb failed:" >&2
  cat "$base/initdb.log" >&2
  exit 1
}

opts="-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$base"
# Throw-away settings unless KEELSON_PG_DURABLE=1 asks for the durable defaults.
if [[ "${KEELSON_PG_DURABLE:-0}" != 1 ]]; then
  opts+=" -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
fi
opts+=" -c max_connections=40 -c shared_buffers=32MB"
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$data" -l "$log" -o "$opts" -s start >/dev/null 2>&1 || true
started=1

ready=0
for _ in $(seq 1 60); do
  if "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$port" -t 1; then
    ready=1
    break
  fi
  sleep 0.5
done
if [[ $ready -ne 1 ]]; then
  echo "with-postgres: the server did not come up within 30 s; its log:" >&2
  cat "$log" >&2 2>/dev/null || true
  exit 1
fi

db=keelson_test
"$pgbin/createdb" -h 127.0.0.1 -p "$port" -U "$user" "$db"

export PGHOST=127.0.0.1 PGPORT=$port PGUSER=$user PGDATABASE=$db
export KEELSON_PG_DSN="host=127.0.0.1 port=$port user=$user dbname=$db"
export KEELSON_PG_SOCKET_DIR=$base

set +e
"$@"
rc=$?
set -e
exit $rc
