#!/bin/sh
# Runs an avahi-daemon for one test host, with a system bus of its own, so
# that an independent multicast DNS implementation meets ours.
#   avahi_host.sh start <network namespace> <folder> <host name>
#   avahi_host.sh stop <folder>
# Clients reach the daemon with DBUS_SYSTEM_BUS_ADDRESS=unix:path=<folder>/bus.
set -eu
case $1 in
start)
  ns=$2 dir=$3 name=$4
  cat > "$dir/avahi.conf" <<CONF
[server]
host-name=$name
domain-name=local
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
  # A private /run keeps this daemon's pid file and socket apart from any other.
  ip netns exec "$ns" unshare --mount --propagation private sh -c '
    mount -t tmpfs tmpfs /run
    dbus-daemon --system --address="unix:path=$1/bus" --nopidfile --nosyslog --fork --print-pid > "$1/dbus.pid"
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$1/bus" avahi-daemon -f "$1/avahi.conf" --no-chroot --no-drop-root --no-rlimits \
      > "$1/avahi.log" 2>&1 &
    echo $! > "$1/avahi.pid"
  ' sh "$dir"
  # Ready once it answers on its bus.
  for _ in $(seq 50); do
    if DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus" ip netns exec "$ns" avahi-browse -at >/dev/null 2>&1; then exit 0; fi
    sleep 0.1
  done
  echo "avahi-daemon did not start:" >&2
  cat "$dir/avahi.log" >&2
  exit 1
  ;;
stop)
  dir=$2
  for f in avahi dbus; do
    if [ -f "$dir/$f.pid" ]; then kill "$(cat "$dir/$f.pid")" 2>/dev/null || true; fi
  done
  ;;
esac
