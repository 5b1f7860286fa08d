#!/usr/bin/env bash
# with-postgres.sh CMD...: runs CMD beside a throw-away PostgreSQL server.
#
# Creates a cluster in a temporary folder, starts it on a free loopback port (never as root:
# as the `postgres` system user when we are root, else as ourselves), exports
# CANDYWORKS_TEST_POSTGRES=postgresql://... for CMD, runs CMD, then stops the server, removes the
# folder and exits with CMD's status. The cluster has a random password and listens on
# 127.0.0.1 only, so other users of the machine cannot reach into it.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD [ARG]..." >&2
  exit 2
fi

pg_bin="${PG_BIN:-}"
if [ -z "$pg_bin" ]; then
  pg_bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)"
fi
if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ]; then
  echo "with-postgres: PostgreSQL server binaries not found (install Debian's postgresql package)" >&2
  exit 1
fi

run_as=()
owner="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
  if id postgres >/dev/null 2>&1; then
    owner=postgres
  else
    owner=nobody
  fi
  run_as=(runuser -u "$owner" --)
fi

workdir="$(mktemp -d "${TMPDIR:-/tmp}/candyworks-pg.XXXXXX")"
chmod 700 "$workdir"
if [ "$owner" != "$(id -un)" ]; then
  chown "$owner" "$workdir"
fi
data="$workdir/data"
log="$workdir/server.log"
started=0

cleanup() {
  if [ "$started" -eq 1 ]; then
    # A test may have frozen the server (SIGSTOP) and ended before it could resume it: a stopped
    # server never answers pg_ctl, and would outlive this script with its folder gone. Every
    # process of this cluster is woken first, and one that still will not stop is killed.
    local postmaster
    postmaster="$(head -n 1 "$data/postmaster.pid" 2>/dev/null || true)"
    if [ -n "$postmaster" ]; then
      kill -CONT "$postmaster" $(pgrep -P "$postmaster" 2>/dev/null) 2>/dev/null || true
    fi
    if ! "${run_as[@]}" "$pg_bin/pg_ctl" -D "$data" -m fast -w -t 20 stop >/dev/null 2>&1 && [ -n "$postmaster" ]; then
      kill -KILL $(pgrep -P "$postmaster" 2>/dev/null) "$postmaster" 2>/dev/null || true
    fi
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

password="$(od -An -N18 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$password" >"$workdir/pwfile"
chmod 600 "$workdir/pwfile"
if [ "$owner" != "$(id -un)" ]; then
  chown "$owner" "$workdir/pwfile"
fi

# --no-sync only skips initdb's own final fsync of the template files; the server itself keeps
# fsync and synchronous_commit on, so durability behaves as in production.
if ! "${run_as[@]}" "$pg_bin/initdb" -D "$data" -U candyworks --pwfile="$workdir/pwfile" \
    --auth=scram-sha-256 --encoding=UTF8 --locale=C --no-sync >"$workdir/initdb.log" 2>&1; then
  echo "with-postgres: initdb failed:" >&2
  cat "$workdir/initdb.log" >&2
  exit 1
fi
rm -f "$workdir/pwfile"

# A free port: ask the kernel for one, then try the next few if a race takes it first.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()' \
    2>/dev/null || echo $(( 20000 + RANDOM % 30000 ))
}

# Each service the tests start opens a writer and a read pool sized from the core count (22
# connections on 15 cores), and scripts/test.sh runs up to 24 tests at once, so a run whose
# PostgreSQL tests fall together needs several hundred connections.
connections=1000
port=""
for _ in 1 2 3 4 5; do
  candidate="$(free_port)"
  if "${run_as[@]}" "$pg_bin/pg_ctl" -D "$data" -l "$log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $candidate -k $workdir -c max_connections=$connections" start >/dev/null 2>&1; then
    port="$candidate"
    started=1
    break
  fi
done
if [ -z "$port" ]; then
  echo "with-postgres: the server did not start:" >&2
  cat "$log" >&2 || true
  exit 1
fi

export CANDYWORKS_TEST_POSTGRES="postgresql://candyworks:${password}@127.0.0.1:${port}/postgres"
echo "with-postgres: PostgreSQL $("$pg_bin/postgres" --version | awk '{print $3}') on 127.0.0.1:${port}" >&2

set +e
"$@"
status=$?
set -e
exit "$status"
