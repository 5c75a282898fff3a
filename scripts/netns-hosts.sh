#!/usr/bin/env bash
# Runs commands on simulated hosts of one local network, then takes the network down again.
#
#   scripts/netns-hosts.sh WORKDIR 'COMMAND FOR HOST 1' 'COMMAND FOR HOST 2' ...
#
# Each host is its own network, mount and UTS namespace with a tmpfs over /run, its own D-Bus
# system bus and avahi-daemon; all hosts hang off one bridge that lives in a namespace of its own,
# on a subnet drawn per run, so nothing is created in the caller's namespaces and two runs never
# meet. A command starting with "@no-avahi " runs on a host without avahi-daemon.
#
# Host i runs `sh -c COMMAND` with QX_HOST=i; its stdout, stderr and exit status go to
# WORKDIR/host<i>.out, .err and .rc. The script waits for every command and exits 0 once they
# have all run, 1 when the network could not be set up, and 77 when this machine cannot run it
# (not root, or a tool missing). The whole run lives in a PID namespace of its own: when the script
# ends or is killed, every daemon and namespace it made goes with it.
set -euo pipefail

skip() {
  echo "netns-hosts: $*" >&2
  exit 77
}

if [ $# -lt 2 ]; then
  echo "usage: $0 WORKDIR COMMAND..." >&2
  exit 2
fi

if [ -z "${QX_NETNS_INNER:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces"
  for tool in unshare nsenter ip dbus-daemon avahi-daemon; do
    command -v "$tool" >/dev/null || skip "needs $tool"
  done
  unshare --pid --fork --kill-child --mount-proc true 2>/dev/null ||
    skip "cannot make PID namespaces here"
  # PID 1 of a new PID namespace: everything started below dies with it.
  QX_NETNS_INNER=1 exec unshare --pid --fork --kill-child --mount-proc "$0" "$@"
fi

workdir=$1
shift
mkdir -p "$workdir"
run="$(printf '%04x' $((RANDOM % 65536)))"
subnet="10.$((RANDOM % 200 + 20)).$((RANDOM % 250))"
holders=()

teardown() {
  # Daemons first, then the namespaces' holders; leftovers die with this PID namespace anyway.
  jobs -p | xargs -r kill 2>/dev/null || true
  wait 2>/dev/null || true
}
trap teardown EXIT
trap 'exit 1' INT TERM

# Waits until `test` succeeds, for at most 5 s; fails with `what` otherwise.
await() {
  local what=$1
  shift
  for _ in $(seq 1 250); do
    if "$@" 2>/dev/null; then return 0; fi
    sleep 0.02
  done
  echo "netns-hosts: timed out waiting for $what" >&2
  return 1
}

unshared() { [ "$(readlink "/proc/$1/ns/net")" != "$(readlink /proc/$$/ns/net)" ]; }

# A namespace kept alive by a sleeping holder; prints the holder's PID.
new_namespace() {
  unshare --net --mount --uts --propagation private sleep 1000000 </dev/null >/dev/null 2>&1 &
  local pid=$!
  await "namespace of $pid" unshared "$pid"
  echo "$pid"
}

# avahi-daemon is on the host's bus and has its host name (state 2, running), so what a command
# publishes waits only for its own probes.
avahi_running() {
  in_ns "$1" dbus-send --system --print-reply --dest=org.freedesktop.Avahi / \
    org.freedesktop.Avahi.Server.GetState 2>/dev/null | grep -q "int32 2"
}

in_ns() {
  local pid=$1
  shift
  nsenter -t "$pid" -n -m -u "$@"
}

bridge=$(new_namespace)
holders+=("$bridge")
in_ns "$bridge" ip link set lo up
in_ns "$bridge" ip link add br0 type bridge
in_ns "$bridge" ip link set br0 up

hosts=()
i=0
for command in "$@"; do
  i=$((i + 1))
  host=$(new_namespace)
  hosts+=("$host")
  name="qx-$run-$i"
  in_ns "$bridge" ip link add "veth$i" type veth peer name eth0 netns "$host"
  in_ns "$bridge" ip link set "veth$i" master br0 up
  in_ns "$host" hostname "$name"
  in_ns "$host" ip link set lo up
  in_ns "$host" ip addr add "$subnet.$((i + 1))/24" dev eth0
  in_ns "$host" ip link set eth0 up
  # -n: libmount would otherwise record the mount in the real /run.
  in_ns "$host" mount -n -t tmpfs tmpfs /run
  in_ns "$host" mkdir -p /run/dbus /run/avahi-daemon
  in_ns "$host" dbus-daemon --system --nofork --nopidfile >"$workdir/dbus-$i.log" 2>&1 &
  case "$command" in
    "@no-avahi "*) ;;
    *)
      conf="$workdir/avahi-$i.conf"
      cat >"$conf" <<EOF
[server]
host-name=$name
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
publish-addresses=yes
EOF
      ;;
  esac
done

# The daemons: the bus first, then avahi-daemon on it.
i=0
for command in "$@"; do
  i=$((i + 1))
  host=${hosts[$((i - 1))]}
  await "D-Bus on host $i" in_ns "$host" test -S /run/dbus/system_bus_socket
  case "$command" in
    "@no-avahi "*) ;;
    *)
      in_ns "$host" avahi-daemon -f "$workdir/avahi-$i.conf" --no-chroot --no-drop-root \
        --no-rlimits >"$workdir/avahi-$i.log" 2>&1 &
      ;;
  esac
done
i=0
for command in "$@"; do
  i=$((i + 1))
  host=${hosts[$((i - 1))]}
  case "$command" in
    "@no-avahi "*) ;;
    *) await "avahi-daemon on host $i" avahi_running "$host" ;;
  esac
done

# The commands, all at once.
runners=()
i=0
for command in "$@"; do
  i=$((i + 1))
  host=${hosts[$((i - 1))]}
  command=${command#@no-avahi }
  (
    set +e
    QX_HOST=$i in_ns "$host" sh -c "$command" >"$workdir/host$i.out" 2>"$workdir/host$i.err"
    echo $? >"$workdir/host$i.rc"
  ) &
  runners+=($!)
done
for runner in "${runners[@]}"; do
  wait "$runner" || true
done
