#!/usr/bin/env bash
# cluster.sh COMMAND [--dir DIR] [--only ROLES] [--instances N] [--binary PATH]
#
# Runs candyworks-cloud the way a small studio deploys it: haproxy in front of N stateless
# instances, which write to a PostgreSQL 15 primary with a synchronous standby; a
# pg_auto_failover monitor promotes the standby when the primary is lost. The instances reach the
# database through one URL naming both nodes with target_session_attrs=read-write, so after a
# failover their next connection lands on the new primary.
#
# Commands:
#   start            sets the cluster up on first use (ports, passwords, data folders), then starts
#                    whatever of it is not running, and waits until it serves
#   stop             stops every process this folder started, by the PID it recorded
#   status           what runs, the database nodes' states and haproxy's view of the instances
# Used by the tests, and for operators' own drills:
#   primary          prints the name of the database node that is primary now
#   wait-healthy     waits until one node is primary and the other its synchronous standby
#   kill-primary     kill -9 of the primary node (its pg_autoctl and PostgreSQL), as a crash would
#   start-node NAME  starts a stopped database node again (it rejoins as the standby)
#   kill-instance I  kill -9 of instance I (1..N)
#   start-instance I starts instance I again and returns haproxy to it once it is ready
#   rolling-restart  restarts every instance in turn without a failed request: haproxy stops
#                    sending to it, it drains and stops on SIGTERM, starts, and is taken back
#   haproxy-port     prints the port players connect to
#
# Everything lives in DIR (default: $CANDYWORKS_CLUSTER_DIR, else build/cluster): cluster.env with
# the hosts and ports, secrets/ with the generated passwords, pg/ with the database folders, pids/,
# logs/ and haproxy.cfg. Ports are picked free on first use, so several clusters can run side by
# side on one machine. For several machines, write cluster.env with each component's host (see
# docs/operations.md), copy the folder's cluster.env and secrets/ to every machine, and start on
# each only its part with --only (monitor, node1, node2, instances, haproxy).
#
# PostgreSQL and pg_autoctl never run as root: as the `postgres` system user when we are root,
# else as ourselves. Passwords are random, kept in a password file readable only by their user,
# and never on a command line; every database login over TCP uses scram-sha-256.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
command="${1:-}"
[ $# -gt 0 ] && shift
dir="${CANDYWORKS_CLUSTER_DIR:-$here/build/cluster}"
only="all"
instances_wanted=""
binary="${CANDYWORKS_CLOUD_BINARY:-}"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --instances) instances_wanted="$2"; shift 2 ;;
    --binary) binary="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
# The database user must reach its folders inside (it lists nothing here).
[ "$(id -u)" -eq 0 ] && chmod o+x "$dir"

die() { echo "cluster: $*" >&2; exit 1; }
note() { echo "cluster: $*" >&2; }

pg_bin="${PG_BIN:-/usr/lib/postgresql/15/bin}"
[ -x "$pg_bin/pg_ctl" ] || die "PostgreSQL 15 not found in $pg_bin (install Debian's postgresql-15)"
command -v pg_autoctl >/dev/null || die "pg_autoctl not found (install pg-auto-failover-cli and postgresql-15-auto-failover)"
command -v haproxy >/dev/null || die "haproxy not found (install Debian's haproxy)"

# The database side runs as `postgres` when we are root.
pg_user="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || die "no postgres system user (install Debian's postgresql)"
  pg_user=postgres
fi
pg_home="$dir/pg"
# The command prefix that runs a program as the database user, with its own home, config folders
# and password file.
pg_env=(env HOME="$pg_home" XDG_CONFIG_HOME="$pg_home/config" XDG_DATA_HOME="$pg_home/share"
        XDG_RUNTIME_DIR="$pg_home/run" PGPASSFILE="$dir/secrets/pg.pgpass" PGHOST="$pg_home/run"
        PATH="$pg_bin:/usr/bin:/bin")
if [ "$pg_user" != "$(id -un)" ]; then
  pg_env=(setpriv --reuid="$pg_user" --regid="$(id -g "$pg_user")" --init-groups "${pg_env[@]}")
fi
as_pg() { "${pg_env[@]}" "$@"; }

# --- Configuration -------------------------------------------------------------------------------

# COUNT: that many distinct free loopback ports, one a line. They are taken below the kernel's
# ephemeral range: a port from within it, free now, may be the local end of some program's
# outgoing connection by the time the cluster starts listening on it (seen while other tests ran).
free_ports() {
  python3 - "$1" <<'EOF'
import random, socket, sys
count = int(sys.argv[1])
try:
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        ephemeral = int(f.read().split()[0])
except (OSError, ValueError, IndexError):
    ephemeral = 32768
held = []
for port in random.sample(range(10000, max(ephemeral, 10000 + 16 * count)), 16 * count):
    if len(held) == count:
        break
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        s.close()
        continue
    held.append(s)
if len(held) < count:
    sys.exit("cluster: no free loopback ports below the ephemeral range")
print("\n".join(str(s.getsockname()[1]) for s in held))
EOF
}

secret() { od -An -N18 -tx1 /dev/urandom | tr -d ' \n'; }

configure() {
  [ -f "$dir/cluster.env" ] && return 0
  local n="${instances_wanted:-3}"
  mapfile -t ports < <(free_ports $((4 + n)))
  {
    echo "# Written by scripts/cluster.sh on first start; edit hosts and ports for several machines."
    echo "MONITOR_HOST=127.0.0.1 MONITOR_PORT=${ports[0]}"
    echo "NODE1_HOST=127.0.0.1 NODE1_PORT=${ports[1]}"
    echo "NODE2_HOST=127.0.0.1 NODE2_PORT=${ports[2]}"
    echo "HAPROXY_HOST=127.0.0.1 HAPROXY_PORT=${ports[3]}"
    echo "INSTANCES=$n"
    for i in $(seq 1 "$n"); do
      echo "INSTANCE${i}_HOST=127.0.0.1 INSTANCE${i}_PORT=${ports[$((3 + i))]}"
    done
    echo "DATABASE=candyworks"
    # Extra flags for every instance (say, --signup-burst for a load test).
    echo "INSTANCE_FLAGS=\"${CANDYWORKS_CLUSTER_INSTANCE_FLAGS:-}\""
  } >"$dir/cluster.env"
}

make_secrets() {
  [ -d "$dir/secrets" ] && return 0
  mkdir -m 700 "$dir/secrets.new"
  local node_pw repl_pw mon_pw app_pw
  node_pw="$(secret)" repl_pw="$(secret)" mon_pw="$(secret)" app_pw="$(secret)"
  # One file for the database side (pg_autoctl, the monitor's health checks, replication), one
  # for the instances, which only know their own login.
  (
    umask 077
    printf '*:*:*:autoctl_node:%s\n*:*:*:pgautofailover_replicator:%s\n*:*:*:pgautofailover_monitor:%s\n*:*:*:candyworks:%s\n' \
      "$node_pw" "$repl_pw" "$mon_pw" "$app_pw" >"$dir/secrets.new/pg.pgpass"
    printf '*:*:*:candyworks:%s\n' "$app_pw" >"$dir/secrets.new/instances.pgpass"
  )
  if [ "$pg_user" != "$(id -un)" ]; then
    chown "$pg_user" "$dir/secrets.new/pg.pgpass"
    chmod 711 "$dir/secrets.new"  # the database user reaches its own file, lists nothing
  fi
  mv "$dir/secrets.new" "$dir/secrets"
}

password_of() {  # ROLE: its password, from the database side's file
  awk -F: -v r="$1" '$4 == r { print $5 }' "$dir/secrets/pg.pgpass"
}

load_config() {
  [ -f "$dir/cluster.env" ] || die "no cluster in $dir (run: $0 start --dir $dir)"
  # shellcheck disable=SC1091
  . "$dir/cluster.env"
}

wants() {  # ROLE: whether this machine runs ROLE (monitor, node1, node2, instances, haproxy)
  [ "$only" = all ] || [[ ",$only," == *",$1,"* ]]
}

# --- Processes -----------------------------------------------------------------------------------

pid_of() { cat "$dir/pids/$1.pid" 2>/dev/null || true; }
alive() {  # NAME: whether the process recorded for NAME runs
  local pid
  pid="$(pid_of "$1")"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}
launch() {  # NAME CMD...: starts CMD in a session of its own (so its children can be ended with it)
  local name="$1"
  shift
  mkdir -p "$dir/pids" "$dir/logs"
  setsid "$@" >>"$dir/logs/$name.log" 2>&1 </dev/null &
  echo $! >"$dir/pids/$name.pid"
}
end_process() {  # NAME [SIGNAL]: signals the recorded process, waits for its whole session to end
  local name="$1" signal="${2:-TERM}" pid
  pid="$(pid_of "$name")"
  [ -n "$pid" ] || return 0
  kill "-$signal" "$pid" 2>/dev/null || true
  for _ in $(seq 1 300); do
    kill -0 -- "-$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 -- "-$pid" 2>/dev/null; then
    note "$name did not end within 30 s of SIG$signal; killing it"
    kill -KILL -- "-$pid" 2>/dev/null || true
    sleep 0.2
  fi
  rm -f "$dir/pids/$name.pid"
}

psql_at() {  # PORT DB SQL: one query on the local socket as the database superuser, unaligned
  as_pg "$pg_bin/psql" -X -q -At -v ON_ERROR_STOP=1 -h "$pg_home/run" -p "$1" -d "$2" -c "$3"
}
set_password() {  # PORT ROLE: gives ROLE its password from the secrets, sent on standard input
  # (a command line is visible to every user of the machine)
  printf "ALTER ROLE %s PASSWORD '%s'\n" "$2" "$(password_of "$2")" |
    as_pg "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg_home/run" -p "$1" -d postgres
}

wait_until() {  # SECONDS WHAT CMD...: retries CMD every 0.2 s until it succeeds
  local limit="$1" what="$2" end
  shift 2
  end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$end" ]; then
      note "timed out after ${limit} s waiting for $what"
      return 1
    fi
    sleep 0.2
  done
}

# --- The monitor and the database nodes ------------------------------------------------------------

# The monitor's timings, tuned for writes to resume within seconds rather than the defaults'
# thirty or more (docs/operations.md has the figures). A node is checked every second; a failed
# check and a failed retry 0.5 s later mark it unhealthy once it has also sent no report for
# 1.5 s. The standby is then promoted at once but refuses writes until primary_demote_timeout has
# passed without the old primary confirming it stopped. The keeper of a primary cut off from the
# monitor and its standby stops its own PostgreSQL after network_partition_timeout, which is set
# shorter, so two primaries never take writes; with synchronous replication a cut-off primary
# cannot acknowledge a write anyway, since its standby no longer confirms them.
monitor_settings=(
  "pgautofailover.health_check_period=1000"
  "pgautofailover.health_check_timeout=1000"
  "pgautofailover.health_check_max_retries=1"
  "pgautofailover.health_check_retry_delay=500"
  "pgautofailover.node_considered_unhealthy_timeout=1500"
  "pgautofailover.primary_demote_timeout=3000"
)
keeper_settings=(
  "timeout.network_partition_timeout=2"
  "timeout.prepare_promotion_walreceiver=1"
  "timeout.prepare_promotion_catchup=10"
)

# A data folder of our own making, so that pg_hba.conf never trusts anyone: local sockets by peer,
# TCP by scram-sha-256. pg_autoctl then adds its own rules, also by password.
init_data() {  # FOLDER
  local pwfile="$pg_home/superuser.pw"
  (umask 077; secret >"$pwfile")
  [ "$pg_user" != "$(id -un)" ] && chown "$pg_user" "$pwfile"
  as_pg "$pg_bin/initdb" -D "$1" -U "$pg_user" --pwfile="$pwfile" --auth-local=peer --auth-host=scram-sha-256 \
    --encoding=UTF8 --locale=C >"$dir/logs/initdb-$(basename "$1").log" 2>&1 ||
    { cat "$dir/logs/initdb-$(basename "$1").log" >&2; die "initdb of $1 failed"; }
  rm -f "$pwfile"
  # The monitor's own service reaches its database on the local socket as autoctl_node, a role
  # with no system user of that name: by password, above the peer rule.
  { echo "local all autoctl_node scram-sha-256"; cat "$1/pg_hba.conf"; } >"$1/pg_hba.conf.new"
  chmod 600 "$1/pg_hba.conf.new"
  [ "$pg_user" != "$(id -un)" ] && chown "$pg_user" "$1/pg_hba.conf.new"
  mv "$1/pg_hba.conf.new" "$1/pg_hba.conf"
  # Across machines: the cluster's own hosts may log in, by password, to any database and for
  # replication (pg_autoctl adds its own rules for the nodes it knows; the instances need theirs).
  local host
  for host in $(cluster_hosts); do
    printf 'host all all %s/32 scram-sha-256\nhost replication all %s/32 scram-sha-256\n' "$host" "$host" >>"$1/pg_hba.conf"
  done
  # Each instance opens a writer and a read pool sized from its cores (23 connections on 15), so
  # the default 100 would cap a cluster at four instances; the standby needs at least as many.
  printf "unix_socket_directories = '%s'\nmax_connections = 500\n" "$pg_home/run" >>"$1/postgresql.conf"
}

cluster_hosts() {  # every host named in cluster.env but loopback, once each
  grep -o '_HOST=[^ ]*' "$dir/cluster.env" | cut -d= -f2 | grep -v '^127\.' | sort -u || true
}

prepare_pg_home() {
  [ -d "$pg_home" ] && return 0
  mkdir -p "$pg_home/run" "$pg_home/config" "$pg_home/share" "$dir/logs"
  chmod 700 "$pg_home" "$pg_home/run"
  [ "$pg_user" != "$(id -un)" ] && chown -R "$pg_user" "$pg_home"
  return 0
}

monitor_url() {
  echo "postgres://autoctl_node@${MONITOR_HOST}:${MONITOR_PORT}/pg_auto_failover?sslmode=disable"
}

start_monitor() {
  alive monitor && return 0
  local data="$pg_home/monitor" first=0
  if [ ! -f "$data/PG_VERSION" ]; then
    first=1
    init_data "$data"
    as_pg pg_autoctl create monitor --pgdata "$data" --pgport "$MONITOR_PORT" --pgctl "$pg_bin/pg_ctl" \
      --hostname "$MONITOR_HOST" --auth scram-sha-256 --no-ssl >>"$dir/logs/monitor.log" 2>&1 ||
      { tail -n 30 "$dir/logs/monitor.log" >&2; die "the monitor could not be created"; }
    # It listens on its own host only (pg_autoctl's default is every address).
    config_set "$data" postgresql.listen_addresses "$MONITOR_HOST"
    as_pg "$pg_bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  launch monitor "${pg_env[@]}" pg_autoctl run --pgdata "$data"
  wait_until 60 "the monitor" psql_at "$MONITOR_PORT" pg_auto_failover "SELECT 1 FROM pgautofailover.node LIMIT 0" ||
    { tail -n 30 "$dir/logs/monitor.log" >&2; die "the monitor did not start"; }
  if [ "$first" -eq 1 ]; then
    set_password "$MONITOR_PORT" autoctl_node
    local setting
    for setting in "${monitor_settings[@]}"; do
      psql_at "$MONITOR_PORT" pg_auto_failover "ALTER SYSTEM SET ${setting%%=*} = '${setting#*=}'"
    done
    psql_at "$MONITOR_PORT" pg_auto_failover "SELECT pg_reload_conf()" >/dev/null
  fi
}

monitor_sql() {  # SQL: one query to the monitor, over TCP as pg_autoctl's own role (from any machine)
  as_pg "$pg_bin/psql" -X -q -At -v ON_ERROR_STOP=1 \
    "host=$MONITOR_HOST port=$MONITOR_PORT dbname=pg_auto_failover user=autoctl_node connect_timeout=3" -c "$1"
}
node_state() {  # NAME: the node's reported state, from the monitor
  monitor_sql "SELECT reportedstate FROM pgautofailover.node WHERE nodename = '$1'" 2>/dev/null
}
settled() {  # NAME: the node is where the monitor wants it, and in service
  local row
  row="$(monitor_sql "SELECT reportedstate || '/' || goalstate FROM pgautofailover.node WHERE nodename = '$1'" 2>/dev/null)" || return 1
  case "$row" in primary/primary|wait_primary/wait_primary|secondary/secondary|single/single) return 0 ;; esac
  return 1
}
registered() { [ -n "$(node_state "$1")" ]; }
state_is() { [ "$(node_state "$1")" = "$2" ]; }
primary_name() {  # the node taking writes (wait_primary: promoted, its standby not back yet)
  monitor_sql \
    "SELECT nodename FROM pgautofailover.node WHERE reportedstate = goalstate AND goalstate IN ('primary', 'wait_primary')" 2>/dev/null
}
healthy() {  # one primary, and the other node its up-to-date standby, both where the monitor wants them
  local rows
  rows="$(monitor_sql "SELECT reportedstate || '/' || goalstate FROM pgautofailover.node ORDER BY reportedstate" 2>/dev/null)" || return 1
  [ "$rows" = "$(printf 'primary/primary\nsecondary/secondary')" ] || return 1
  # And, where the primary runs on this machine, it has the standby as its synchronous one (its
  # sync_state, not merely streaming). pg_auto_failover's primary state means as much.
  local p
  p="$(primary_name)"
  [ -f "$pg_home/$p/PG_VERSION" ] || return 0
  [ "$(psql_at "$(node_port "$p")" postgres "SELECT count(*) FROM pg_stat_replication WHERE sync_state IN ('sync','quorum')")" -ge 1 ]
}
node_port() { case "$1" in node1) echo "$NODE1_PORT" ;; node2) echo "$NODE2_PORT" ;; esac; }
node_host() { case "$1" in node1) echo "$NODE1_HOST" ;; node2) echo "$NODE2_HOST" ;; esac; }

start_node() {  # NAME
  local name="$1" data="$pg_home/$1" port host
  alive "$name" && return 0
  port="$(node_port "$name")" host="$(node_host "$name")"
  # pg_autoctl keeps its files under XDG folders named after the data folder; an init file stays
  # there until a create has finished, and a create run again carries on from where it stopped.
  if [ ! -f "$pg_home/config/pg_autoctl$data/pg_autoctl.cfg" ] || [ -f "$pg_home/share/pg_autoctl$data/pg_autoctl.init" ]; then
    # First start. node1 starts from a data folder of ours and becomes the primary; node2
    # (or a node1 whose folder is gone) is cloned from the primary by pg_autoctl.
    if [ "$name" = node1 ] && [ ! -d "$data" ]; then
      init_data "$data"
    fi
    launch "$name" "${pg_env[@]}" pg_autoctl create postgres --pgdata "$data" --pgport "$port" --pgctl "$pg_bin/pg_ctl" \
      --hostname "$host" --listen "$host" --name "$name" --dbname "$DATABASE" --monitor "$(monitor_url)" \
      --auth scram-sha-256 --no-ssl --run
    wait_until 120 "$name to register" registered "$name" ||
      { tail -n 30 "$dir/logs/$name.log" >&2; die "$name did not start"; }
  else
    launch "$name" "${pg_env[@]}" pg_autoctl run --pgdata "$data"
  fi
  end_process "hurry-$name"
  hurry_checkpoints "$name" &
}

# A node that joins as standby copies the primary with pg_basebackup (or pg_rewind), which starts
# with a checkpoint spread over minutes by default; asking the primary for one at once makes the
# copy start now. Ends once the node is a standby, or after two minutes.
hurry_checkpoints() {  # NAME
  local other=node1 end=$((SECONDS + 120)) pidfile="$dir/pids/hurry-$1.pid"
  [ "$1" = node1 ] && other=node2
  exec >/dev/null 2>&1 </dev/null
  echo "$BASHPID" >"$pidfile"
  # shellcheck disable=SC2064 # the path as it is now
  trap "rm -f '$pidfile'" EXIT
  while [ "$SECONDS" -lt "$end" ]; do
    case "$(node_state "$1")" in secondary|primary|single) return 0 ;; esac
    if [ "$(node_state "$other")" != "" ]; then
      psql_at "$(node_port "$other")" postgres "CHECKPOINT" || true
    fi
    sleep 1
  done
}

# pg_autoctl config set on DATA. pg_autoctl reloads its running service with SIGHUP on every
# change, and signals its whole group: the change is made with SIGHUP ignored here. A set that
# reads the file while the running keeper writes it can fail to parse it (seen once in a test
# run): it is tried again a few times.
config_set() {  # DATA SETTING VALUE
  local err="$dir/logs/config-set.err"
  for _ in 1 2 3 4 5; do
    if (trap '' HUP; as_pg pg_autoctl config set --pgdata "$1" "$2" "$3" >/dev/null 2>"$err"); then
      return 0
    fi
    sleep 0.5
  done
  cat "$err" >&2
  die "pg_autoctl could not set $2 for $1"
}

# The keeper's own timings, once its node is in service.
tune_keeper() {  # NAME
  local setting
  for setting in "${keeper_settings[@]}"; do
    config_set "$pg_home/$1" "${setting%%=*}" "${setting#*=}"
  done
  touch "$pg_home/$1.tuned"
}

# Once the first node is alone and primary: the passwords of pg_autoctl's roles there, and the
# service's own role, owner of the service's database. The standby gets them by replication.
setup_roles() {
  local port="$NODE1_PORT"
  wait_until 120 "node1 to become the primary" state_is node1 single ||
    { tail -n 30 "$dir/logs/node1.log" >&2; die "node1 did not become primary"; }
  wait_until 30 "node1 to take connections" psql_at "$port" postgres "SELECT 1"
  set_password "$port" pgautofailover_replicator
  set_password "$port" pgautofailover_monitor
  psql_at "$port" postgres "CREATE ROLE candyworks LOGIN"
  set_password "$port" candyworks
  psql_at "$port" postgres "ALTER DATABASE $DATABASE OWNER TO candyworks"
  psql_at "$port" "$DATABASE" "ALTER SCHEMA public OWNER TO candyworks"
  touch "$pg_home/roles.done"
}

# --- Instances and haproxy -------------------------------------------------------------------------

database_url() {
  echo "postgresql://candyworks@${NODE1_HOST}:${NODE1_PORT},${NODE2_HOST}:${NODE2_PORT}/${DATABASE}?target_session_attrs=read-write&connect_timeout=2"
}

instance_binary() {
  if [ -z "$binary" ]; then
    binary="$(cat "$dir/binary" 2>/dev/null || true)"
  fi
  if [ -z "$binary" ]; then
    for candidate in "$here/build/ci/src/app/candyworks-cloud" "$here/build/release/src/app/candyworks-cloud" \
        "$here/build/dev/src/app/candyworks-cloud"; do
      [ -x "$candidate" ] && { binary="$candidate"; break; }
    done
  fi
  [ -n "$binary" ] && [ -x "$binary" ] || die "no candyworks-cloud binary (build it, or pass --binary PATH)"
  echo "$binary" >"$dir/binary"
  echo "$binary"
}

instance_port() { local v="INSTANCE${1}_PORT"; echo "${!v}"; }
instance_host() { local v="INSTANCE${1}_HOST"; echo "${!v}"; }

http_status() {  # HOST PORT PATH: the status code of a GET, from bash alone
  local status
  exec 3<>"/dev/tcp/$1/$2" || return 1
  printf 'GET %s HTTP/1.0\r\nHost: %s\r\n\r\n' "$3" "$1" >&3
  read -r -t 5 _ status _ <&3 || true
  exec 3<&- 3>&-
  echo "$status"
}
ready() { [ "$(http_status "$1" "$2" /readyz 2>/dev/null)" = 200 ]; }

start_instance() {  # I
  local i="$1" bin port
  alive "instance$i" && return 0
  bin="$(instance_binary)"
  port="$(instance_port "$i")"
  # haproxy's X-Forwarded-For names the player, for the access log and the sign-up limit.
  # shellcheck disable=SC2086
  launch "instance$i" env PGPASSFILE="$dir/secrets/instances.pgpass" "$bin" \
    --listen "$(instance_host "$i"):$port" --db "$(database_url)" --drain-timeout-ms 10000 \
    --trusted-proxies "$HAPROXY_HOST/32" $INSTANCE_FLAGS
  wait_until 60 "instance $i to be ready" ready "$(instance_host "$i")" "$port" ||
    { tail -n 20 "$dir/logs/instance$i.log" >&2; die "instance $i did not become ready"; }
}

write_haproxy_config() {
  local cfg="$dir/haproxy.cfg.new" i
  cat >"$cfg" <<EOF
# Written by scripts/cluster.sh. Players connect to the frontend; each instance is checked on
# /readyz, which answers 200 only while the instance's store takes writes, so an instance that
# cannot write is taken out within a second and put back two good checks after it recovers.
global
    maxconn 8000
    stats socket $dir/haproxy.sock mode 600 level admin

defaults
    mode http
    option httplog
    log stderr format raw local0 notice
    timeout connect 2s
    timeout client 60s
    timeout server 30s
    timeout http-request 10s
    timeout http-keep-alive 60s
    # A request that could not reach an instance (refused, reset before an answer) goes to
    # another one; one that an instance had begun to answer is the client's to retry.
    retries 3
    option redispatch 1
    retry-on conn-failure empty-response
    option forwardfor

frontend players
    bind ${HAPROXY_HOST}:${HAPROXY_PORT}
    default_backend cloud

backend cloud
    balance leastconn
    option httpchk GET /readyz
    http-check expect status 200
    default-server check inter 500ms fastinter 250ms downinter 250ms fall 2 rise 2
EOF
  for i in $(seq 1 "$INSTANCES"); do
    echo "    server instance$i $(instance_host "$i"):$(instance_port "$i")" >>"$cfg"
  done
  mv "$cfg" "$dir/haproxy.cfg"
}

start_haproxy() {
  alive haproxy && return 0
  write_haproxy_config
  haproxy -c -q -f "$dir/haproxy.cfg" || die "haproxy refused $dir/haproxy.cfg"
  launch haproxy haproxy -db -f "$dir/haproxy.cfg"
  wait_until 20 "haproxy" haproxy_cmd "show info"
}

haproxy_cmd() {  # COMMAND: one command on haproxy's admin socket, its answer on stdout
  python3 - "$dir/haproxy.sock" "$1" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(5)
s.connect(sys.argv[1])
s.sendall((sys.argv[2] + "\n").encode())
out = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    out += chunk
sys.stdout.write(out.decode())
EOF
}

server_field() {  # I FIELD: a field of haproxy's stats line for instance I (status, scur, ...)
  haproxy_cmd "show stat" | awk -F, -v s="instance$1" -v f="$2" '
    NR == 1 { for (k = 1; k <= NF; k++) if ($k == f || $k == "# " f) col = k; next }
    $1 == "cloud" && $2 == s { print $col }'
}
server_up() { [ "$(server_field "$1" status)" = UP ]; }
server_idle() { [ "$(server_field "$1" scur)" = 0 ]; }

# --- Commands --------------------------------------------------------------------------------------

start_all() {
  configure
  make_secrets
  load_config
  prepare_pg_home
  if wants monitor; then start_monitor; fi
  if wants node1; then
    start_node node1
    [ -f "$pg_home/roles.done" ] || setup_roles
  fi
  if wants node2; then start_node node2; fi
  if wants node1 && wants node2; then
    wait_until 180 "the standby to be in sync" healthy || { cmd_status >&2 || true; die "the database nodes are not healthy"; }
  else
    for name in node1 node2; do
      if wants "$name"; then
        wait_until 180 "$name to be in service" settled "$name" || { cmd_status >&2 || true; die "$name is not in service"; }
      fi
    done
  fi
  for name in node1 node2; do
    if wants "$name" && [ ! -f "$pg_home/$name.tuned" ]; then tune_keeper "$name"; fi
  done
  if wants instances; then
    for i in $(seq 1 "$INSTANCES"); do start_instance "$i"; done
  fi
  if wants haproxy; then
    start_haproxy
    for i in $(seq 1 "$INSTANCES"); do
      wait_until 30 "haproxy to see instance $i" server_up "$i" || die "haproxy does not see instance $i up"
    done
  fi
  note "serving on http://${HAPROXY_HOST}:${HAPROXY_PORT} (folder $dir)"
}

stop_all() {
  [ -f "$dir/cluster.env" ] || return 0
  load_config
  end_process haproxy
  for i in $(seq 1 "$INSTANCES"); do end_process "instance$i"; done
  # pg_autoctl stops its PostgreSQL on SIGTERM; the standby first, so the primary does not wait on it.
  end_process hurry-node2
  end_process hurry-node1
  end_process node2
  end_process node1
  end_process monitor
}

cmd_status() {
  load_config
  local name
  for name in monitor node1 node2 haproxy $(seq -f 'instance%g' 1 "$INSTANCES"); do
    if alive "$name"; then echo "$name: running (pid $(pid_of "$name"))"; else echo "$name: stopped"; fi
  done
  monitor_sql \
    "SELECT nodename || ' ' || nodehost || ':' || nodeport || ' ' || reportedstate || ' (goal ' || goalstate || ')' FROM pgautofailover.node ORDER BY nodename" \
    2>/dev/null | sed 's/^/database /' || echo "database: the monitor does not answer"
  if alive haproxy; then
    for i in $(seq 1 "$INSTANCES"); do echo "haproxy instance$i: $(server_field "$i" status)"; done
  fi
  echo "players: http://${HAPROXY_HOST}:${HAPROXY_PORT}"
}

kill_node() {  # NAME: kill -9 of the node's pg_autoctl, its PostgreSQL and every backend
  local name="$1" pid postmaster
  pid="$(pid_of "$name")"
  postmaster="$(head -n 1 "$pg_home/$name/postmaster.pid" 2>/dev/null || true)"
  [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null || true
  [ -n "$postmaster" ] && kill -KILL "$postmaster" 2>/dev/null || true
  # The backends notice their postmaster is gone and exit; wait for them so the port is free.
  for _ in $(seq 1 100); do
    { [ -n "$pid" ] && kill -0 -- "-$pid" 2>/dev/null; } || { [ -n "$postmaster" ] && kill -0 "$postmaster" 2>/dev/null; } || break
    sleep 0.05
  done
  rm -f "$dir/pids/$name.pid"
}

rolling_restart() {
  local i
  for i in $(seq 1 "$INSTANCES"); do
    # Out of haproxy's rotation first: requests it holds finish, none new arrive.
    haproxy_cmd "disable server cloud/instance$i" >/dev/null
    wait_until 30 "instance $i to finish its requests" server_idle "$i" || true
    end_process "instance$i" TERM
    start_instance "$i"
    haproxy_cmd "enable server cloud/instance$i" >/dev/null
    wait_until 30 "haproxy to take instance $i back" server_up "$i" || die "haproxy did not take instance $i back"
    note "instance $i restarted"
  done
}

case "$command" in
  start) start_all ;;
  stop) stop_all ;;
  status) cmd_status ;;
  primary) load_config; primary_name ;;
  wait-healthy) load_config; wait_until "${args[0]:-120}" "the database nodes" healthy ;;
  kill-primary)
    load_config
    p="$(monitor_sql \
      "SELECT nodename FROM pgautofailover.node WHERE reportedstate = 'primary' AND goalstate = 'primary'" 2>/dev/null)"
    [ -n "$p" ] || die "no primary now"
    kill_node "$p"
    echo "$p"
    ;;
  start-node) load_config; start_node "${args[0]:?node name}" ;;
  kill-instance) load_config; end_process "instance${args[0]:?instance number}" KILL ;;
  start-instance)
    load_config
    start_instance "${args[0]:?instance number}"
    haproxy_cmd "enable server cloud/instance${args[0]}" >/dev/null
    wait_until 30 "haproxy to take instance ${args[0]} back" server_up "${args[0]}"
    ;;
  rolling-restart) load_config; rolling_restart ;;
  haproxy-port) load_config; echo "$HAPROXY_PORT" ;;
  *)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
