#!/usr/bin/env bash
# What one PostgreSQL primary with its synchronous standby takes: starts the database side of
# the cluster (scripts/cluster.sh: monitor, primary, standby) in a folder of its own, and runs the
# load generator (bench/cloud/cloud_load, a Release build) through a candyworks-cloud instance
# against the primary. Every acknowledged write has waited for the standby's flush.
#
#   cmake --preset bench && cmake --build --preset bench --target cloud_load candyworks-cloud
#   bench/cluster/primary_writes.sh [cloud_load flags, default --clients 1,16,64,256 --seconds 5]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
load="$root/build/bench/bench/cloud/cloud_load"
service="$root/build/bench/src/app/candyworks-cloud"
[ -x "$load" ] && [ -x "$service" ] || { echo "primary_writes: build the bench preset first (see above)" >&2; exit 1; }

dir="$(mktemp -d "${TMPDIR:-/tmp}/candyworks-primary.XXXXXX")"
cleanup() { "$root/scripts/cluster.sh" stop --dir "$dir" || true; rm -rf "$dir"; }
trap cleanup EXIT
"$root/scripts/cluster.sh" start --dir "$dir" --only monitor,node1,node2
. "$dir/cluster.env"
primary="$("$root/scripts/cluster.sh" primary --dir "$dir")"
port="$NODE1_PORT"
[ "$primary" = node2 ] && port="$NODE2_PORT"

# The load generator makes a database of its own for each run and checkpoints between phases.
runas=()
[ "$(id -u)" -eq 0 ] && runas=(setpriv --reuid=postgres --regid=postgres --init-groups)
"${runas[@]}" psql -X -q -h "$dir/pg/run" -p "$port" -d postgres \
  -c "ALTER ROLE candyworks CREATEDB" -c "GRANT pg_checkpoint TO candyworks"

args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--clients 1,16,64,256 --accounts 10000 --record-bytes 300 --connections 256 --seconds 5 --rounds 1)
PGPASSFILE="$dir/secrets/instances.pgpass" "$load" --backends postgresql \
  --postgres "postgresql://candyworks@127.0.0.1:$port/candyworks" --service "$service" "${args[@]}"
