#!/usr/bin/env bash
# The cluster on several hosts: each part in a network namespace of its own (monitor, node1,
# node2, the instances, haproxy), joined by a private bridge on 10.213.x.0/24, all started from one
# cluster.env written by hand, each with `cluster.sh start --only ROLE` as on its own machine.
# Under write load from haproxy's host, the primary is killed, the old primary rejoins, and every
# acknowledged write must read back. Needs root (ip netns).
#
#   tests/cluster/several_hosts.sh build/ci/src/app/candyworks-cloud
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="$(realpath "$1")"
cluster="$root/scripts/cluster.sh"
[ "$(id -u)" -eq 0 ] || { echo "several_hosts: needs root for network namespaces" >&2; exit 1; }

tag="cw$$"
net="10.213.$(( $$ % 250 ))"  # one subnet a run, so runs side by side do not meet
dir="$(mktemp -d "${TMPDIR:-/tmp}/candyworks-hosts.XXXXXX")"
roles=(monitor node1 node2 instances haproxy)
declare -A address=([monitor]=$net.2 [node1]=$net.3 [node2]=$net.4 [instances]=$net.5 [haproxy]=$net.6)
declare -A short=([monitor]=m [node1]=n1 [node2]=n2 [instances]=i [haproxy]=h)
load_pid=""
status=1

on() { local role="$1"; shift; ip netns exec "$tag-${short[$role]}" "$@"; }
cleanup() {
  [ -n "$load_pid" ] && kill "$load_pid" 2>/dev/null
  on monitor "$cluster" stop --dir "$dir" >/dev/null 2>&1 || true
  for role in "${roles[@]}"; do ip netns del "$tag-${short[$role]}" 2>/dev/null || true; done
  ip netns del "$tag-br" 2>/dev/null || true
  if [ "$status" -eq 0 ]; then rm -rf "$dir"; else echo "several_hosts: folder kept: $dir" >&2; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT

ip netns add "$tag-br"
ip netns exec "$tag-br" ip link add br0 type bridge
ip netns exec "$tag-br" ip link set br0 up
for role in "${roles[@]}"; do
  s="${short[$role]}"
  ip netns add "$tag-$s"
  ip link add "$tag$s" type veth peer name "$tag${s}b"
  ip link set "$tag$s" netns "$tag-$s"
  ip link set "$tag${s}b" netns "$tag-br"
  ip netns exec "$tag-br" ip link set "$tag${s}b" master br0 up
  on "$role" ip addr add "${address[$role]}/24" dev "$tag$s"
  on "$role" ip link set "$tag$s" up
  on "$role" ip link set lo up
done

cat >"$dir/cluster.env" <<EOF
MONITOR_HOST=${address[monitor]} MONITOR_PORT=6001
NODE1_HOST=${address[node1]} NODE1_PORT=6002
NODE2_HOST=${address[node2]} NODE2_PORT=6003
HAPROXY_HOST=${address[haproxy]} HAPROXY_PORT=6080
INSTANCES=2
INSTANCE1_HOST=${address[instances]} INSTANCE1_PORT=6101
INSTANCE2_HOST=${address[instances]} INSTANCE2_PORT=6102
DATABASE=candyworks
INSTANCE_FLAGS="--access-log off --signup-burst 100"
EOF
for role in "${roles[@]}"; do
  on "$role" timeout 240 "$cluster" start --dir "$dir" --only "$role" --binary "$binary"
done
on monitor "$cluster" status --dir "$dir"

on haproxy python3 "$root/tests/cluster/write_load.py" "${address[haproxy]}" 6080 "$dir/stop-load" &
load_pid=$!
sleep 3
old="$(on monitor timeout 20 "$cluster" kill-primary --dir "$dir")"
echo "several_hosts: killed $old"
sleep 2
on "$old" timeout 60 "$cluster" start-node "$old" --dir "$dir"
on monitor timeout 130 "$cluster" wait-healthy 120 --dir "$dir"
on monitor "$cluster" status --dir "$dir" | grep '^database'
sleep 2
touch "$dir/stop-load"
if wait "$load_pid"; then
  status=0
  echo "several_hosts: passed"
fi
load_pid=""
exit "$status"
