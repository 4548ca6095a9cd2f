#!/bin/sh
# testhost.sh FETCH_HOST HOSTS_FILE CMD [ARGS...]
# Run inside `unshare --user --map-root-user --net --mount`: gives this
# network namespace a peer namespace joined by a veth pair (this side
# 203.0.113.1, the peer 203.0.113.10 with FETCH_HOST answering on port 80),
# mounts HOSTS_FILE over /etc/hosts, runs CMD and ends with its status.
# Nothing leaves the machine: both namespaces are the caller's own.
set -eu
fetch_host=$1 hosts=$2
shift 2
work=$(mktemp -d)
trap 'kill $(cat "$work/pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT
ip link set lo up
unshare --net sh -c '
  echo $$ > "$1/pid.tmp" && mv "$1/pid.tmp" "$1/pid"
  while ! ip link show veth1 >/dev/null 2>&1; do sleep 0.02; done
  ip link set lo up
  ip addr add 203.0.113.10/24 dev veth1
  ip link set veth1 up
  exec "$2" 203.0.113.10 80 "$1/ready"' sh "$work" "$fetch_host" &
i=0
while [ ! -s "$work/pid" ]; do i=$((i + 1)); [ $i -lt 500 ] || { echo "testhost: no peer" >&2; exit 3; }; sleep 0.02; done
ip link add veth0 type veth peer name veth1 netns "$(cat "$work/pid")"
ip addr add 203.0.113.1/24 dev veth0
ip link set veth0 up
i=0
while [ ! -s "$work/ready" ]; do i=$((i + 1)); [ $i -lt 500 ] || { echo "testhost: host did not start" >&2; exit 3; }; sleep 0.02; done
mount --bind "$hosts" /etc/hosts
status=0
"$@" || status=$?
exit $status
