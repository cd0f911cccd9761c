#!/bin/bash
# Runs a command as an ordinary user, as a desktop user runs Kestro, when this runs as root (as CI
# does); run by anyone else, it runs the command as it is.
#
#   as_unprivileged_user.sh -- command args...
#
# The user is "kestro-test" (uid and gid 4711), named in /etc/passwd and /etc/group, with a
# temporary home as HOME, and /dev/net/tun open to it as desktops have it (slirp4netns needs it
# for the sandbox's network). The names and the device are the command's own: they are put in
# place in a mount namespace of its own, which nothing else sees. The command sees
# KESTRO_UNPRIVILEGED=1. Always removes what it made.
set -u
[ "${1:-}" = "--" ] && shift

export KESTRO_UNPRIVILEGED=1
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi

uid=4711
# The ordinary user must reach the programs and scripts it is to run: a tree checked out under a
# folder closed to others (a private temporary folder, a home of mode 700) cannot be tested this
# way. Skipped then, saying which path (exit 77, CTest's skip code for these entries).
for argument in "$@"; do
  case "$argument" in /*) ;; *) continue ;; esac
  [ -e "$argument" ] || continue
  if ! setpriv --reuid "$uid" --regid "$uid" --clear-groups -- test -r "$argument"; then
    echo "skipped: $argument is out of an ordinary user's reach (a folder on its path is closed to others)"
    exit 77
  fi
done
work="$(mktemp -d /tmp/kestro-unprivileged.XXXXXX)"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
chmod 755 "$work"
{ grep -v "^kestro-test:" /etc/passwd; echo "kestro-test:x:$uid:$uid:Kestro test user:$work/home:/bin/sh"; } >"$work/passwd"
{ grep -v "^kestro-test:" /etc/group; echo "kestro-test:x:$uid:"; } >"$work/group"
chmod 644 "$work/passwd" "$work/group"
mkdir -m 700 "$work/home" && chown "$uid:$uid" "$work/home"

# Inside the namespace: the names over the system's, and a tun device of its own over /dev/net.
inside='
set -e
mount --bind "$1/passwd" /etc/passwd
mount --bind "$1/group" /etc/group
if [ -e /dev/net/tun ]; then
  mount -t tmpfs -o mode=755,size=64k kestro-net /dev/net
  mknod -m 666 /dev/net/tun c 10 200
fi
shift 2
exec setpriv --reuid "$uid" --regid "$uid" --clear-groups --inh-caps=-all -- "$@"
'
HOME="$work/home" USER=kestro-test LOGNAME=kestro-test uid="$uid" \
  unshare --mount --propagation private -- /bin/bash -c "$inside" as_unprivileged_user "$work" -- "$@"
exit $?
