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
#
# The user must reach the programs and scripts it is to run (every absolute path among the
# arguments, and this script's checkout): where a folder on the way is closed to others (a home
# of mode 700, a private temporary folder), that folder is shown to the command as an open one
# holding only the entries on those paths, each as it is. Where that cannot be done, or the
# command's namespace cannot be made, the run is skipped saying why (exit 77, CTest's skip code
# for these entries), or fails (exit 1) under KESTRO_REQUIRE_SANDBOX, which CI sets: a run it
# cannot see must not pass.
set -u
[ "${1:-}" = "--" ] && shift

export KESTRO_UNPRIVILEGED=1
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi

uid=4711
self="$(readlink -f "$0")"

cannot_run() {
  echo "skipped: $1"
  case "${KESTRO_REQUIRE_SANDBOX:-}" in
    "" | 0) exit 77 ;;
    *) echo "KESTRO_REQUIRE_SANDBOX is set: this run must not be skipped" >&2; exit 1 ;;
  esac
}

as_user() { setpriv --reuid "$uid" --regid "$uid" --clear-groups -- "$@"; }

# The paths the user must reach.
needed() {
  dirname "$(dirname "$(dirname "$self")")"
  for argument in "$@"; do
    case "$argument" in /*) [ -e "$argument" ] && echo "$argument" ;; esac
  done
}

# Each needed path's first folder closed to the user, and the entry in it on the way:
# "<folder>\t<entry>" lines.
closed() {
  local path prefix component
  while IFS= read -r path; do
    prefix=""
    IFS=/ read -r -a components <<<"${path#/}"
    for component in "${components[@]}"; do
      [ -n "$component" ] || continue
      if ! as_user test -x "${prefix:-/}"; then
        printf '%s\t%s\n' "${prefix:-/}" "$prefix/$component"
        break
      fi
      prefix="$prefix/$component"
      [ -d "$prefix" ] || break
    done
  done < <(needed "$@") | sort -u
}

# Inside the command's namespace (this script again, as root): each closed folder becomes an open,
# empty one, with the entries on the needed paths bound back in.
if [ "${KESTRO_UNPRIVILEGED_INSIDE:-}" = 1 ]; then
  unset KESTRO_UNPRIVILEGED_INSIDE
  work="$1"
  shift 2
  set -e
  mount --bind "$work/passwd" /etc/passwd
  mount --bind "$work/group" /etc/group
  if [ -e /dev/net/tun ]; then
    mount -t tmpfs -o mode=755,size=64k kestro-net /dev/net
    mknod -m 666 /dev/net/tun c 10 200
  fi
  set +e
  mkdir -p "$work/stash"
  stashed=0
  for round in 1 2 3 4 5 6 7 8; do
    pairs="$(closed "$@")"
    [ -n "$pairs" ] || break
    : >"$work/round"
    while IFS=$'\t' read -r folder entry; do
      stashed=$((stashed + 1))
      if [ -d "$entry" ]; then mkdir "$work/stash/$stashed"; else touch "$work/stash/$stashed"; fi
      mount --bind "$entry" "$work/stash/$stashed" || cannot_run "$entry cannot be shown to an ordinary user"
      printf '%s\t%s\t%s\n' "$folder" "$entry" "$stashed" >>"$work/round"
    done <<<"$pairs"
    for folder in $(cut -f1 "$work/round" | sort -u); do
      mount -t tmpfs -o mode=755,size=64k kestro-reach "$folder" || cannot_run "$folder cannot be opened to an ordinary user"
    done
    while IFS=$'\t' read -r folder entry index; do
      if [ -d "$work/stash/$index" ]; then mkdir -p "$entry"; else mkdir -p "$(dirname "$entry")" && touch "$entry"; fi
      mount --bind "$work/stash/$index" "$entry" || cannot_run "$entry cannot be shown to an ordinary user"
    done <"$work/round"
  done
  while IFS= read -r path; do
    as_user test -r "$path" || cannot_run "$path is out of an ordinary user's reach (it, or a folder on its path, is closed to others)"
  done < <(needed "$@")
  exec setpriv --reuid "$uid" --regid "$uid" --clear-groups --inh-caps=-all -- "$@"
fi

work="$(mktemp -d /tmp/kestro-unprivileged.XXXXXX)"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
chmod 755 "$work"
{ grep -v "^kestro-test:" /etc/passwd; echo "kestro-test:x:$uid:$uid:Kestro test user:$work/home:/bin/sh"; } >"$work/passwd"
{ grep -v "^kestro-test:" /etc/group; echo "kestro-test:x:$uid:"; } >"$work/group"
chmod 644 "$work/passwd" "$work/group"
mkdir -m 700 "$work/home" && chown "$uid:$uid" "$work/home"

unshare --mount --propagation private -- true 2>/dev/null ||
  cannot_run "no mount namespace can be made here for the ordinary user's run"
HOME="$work/home" USER=kestro-test LOGNAME=kestro-test KESTRO_UNPRIVILEGED_INSIDE=1 \
  unshare --mount --propagation private -- "$self" "$work" -- "$@"
exit $?
