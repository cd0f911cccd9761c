#!/bin/sh
# Runs a command where host names are asked of a name server that never answers: in mount and
# network namespaces of its own, whose /etc/resolv.conf names only 127.0.0.1 (where the command
# keeps a socket that reads nothing) and tells the resolver to wait long for it. Needs root;
# elsewhere skipped (exit 77, CTest's skip code for this entry), saying why.
#
#   with_silent_resolver.sh command args...
set -u
if [ "$(id -u)" != 0 ] || ! unshare --mount --net true 2>/dev/null; then
  echo "skipped: namespaces of its own, to put a silent name server in place, need root"
  exit 77
fi
work="$(mktemp -d /tmp/kestro-resolver.XXXXXX)"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:4\n' >"$work/resolv.conf"
KESTRO_SILENT_RESOLVER=1 unshare --mount --net --propagation private -- \
  sh -c 'mount --bind "$1" /etc/resolv.conf && shift && exec "$@"' with_silent_resolver "$work/resolv.conf" "$@"
