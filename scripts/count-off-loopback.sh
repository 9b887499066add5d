#!/usr/bin/env bash
# Counts the packets tests send to anything but loopback. Runs ctest in
# build/ (or $BUILD_DIR) with the arguments given (for instance
# `-R 'Lobby|Network|Browser'`), or after `--` any command there (a
# benchmark: `-- bench/Server/server_bench`), in a network of its own:
# loopback, and a default route out of one end of a veth pair that belongs
# to that network alone, so every packet that would leave the machine (a
# broadcast, a datagram to another host, the address look-up before one)
# goes out of that end and nowhere else. Prints the count and fails when it is not 0,
# or when ctest (the command) fails. Needs root, unshare and ip (iproute2).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
[ -d "$build" ] || { echo "count-off-loopback: no build folder $build" >&2; exit 2; }
exec unshare --net bash -c '
  set -euo pipefail
  build=$1
  shift
  ip link set lo up
  # No IPv6 on the way out: its address set-up would send packets of its own.
  echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6
  echo 1 >/proc/sys/net/ipv6/conf/all/disable_ipv6
  ip link add rva2out type veth peer name rva2sink
  ip addr add 10.254.0.1/24 dev rva2out
  ip link set rva2sink up
  ip link set rva2out up
  ip route add default via 10.254.0.2 dev rva2out
  # /proc/net/dev is this network'"'"'s: its tenth number is the packets sent.
  sent() { sed -n "s/^ *rva2out://p" /proc/net/dev | awk "{ print \$10 }"; }
  before=$(sent)
  status=0
  if [ "${1:-}" = "--" ]; then
    shift
    (cd "$build" && "$@") || status=$?
  else
    (cd "$build" && ctest "$@") || status=$?
  fi
  count=$(($(sent) - before))
  echo "count-off-loopback: $count packets went out of loopback"
  [ "$status" -eq 0 ] || exit "$status"
  [ "$count" -eq 0 ]
' count-off-loopback "$build" "$@"
