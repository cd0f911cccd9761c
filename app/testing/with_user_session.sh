#!/bin/bash
# Runs a command with a desktop user's runtime folder as a login session has it: outside /tmp
# (where /run/user/<uid> is), holding the session bus's socket, with XDG_RUNTIME_DIR and
# DBUS_SESSION_BUS_ADDRESS naming them. Waits until the bus answers, runs the command, and always
# stops the bus and removes the folder. The tests of what a sandbox hides need it so: a bus in
# /tmp would be hidden by the sandbox's private /tmp whatever else the sandbox shows.
#
#   with_user_session.sh -- command args...
#
# Start a keyring on the bus with platform/linux/with_keyring.sh inside it. The command sees
# KESTRO_USER_SESSION=1; when the bus cannot start, it still runs, with
# KESTRO_USER_SESSION_UNAVAILABLE holding the reason, so that its tests can skip and say why.
set -u
[ "${1:-}" = "--" ] && shift

base=/var/tmp
[ -d "$base" ] && [ -w "$base" ] || base="${HOME:-/var/tmp}"
work="$(mktemp -d "$base/kestro-session.XXXXXX")"
bus_pid=""
cleanup() {
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export KESTRO_USER_SESSION=1
unset KESTRO_USER_SESSION_UNAVAILABLE DBUS_SESSION_BUS_ADDRESS

if command -v dbus-daemon >/dev/null; then
  mkfifo "$work/address"
  # The daemon prints its address once it accepts connections.
  dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-address=3 \
    3>"$work/address" 2>"$work/bus.log" &
  bus_pid=$!
  address=""
  read -r -t 20 address <"$work/address"
  if [ -n "$address" ]; then
    export DBUS_SESSION_BUS_ADDRESS="$address"
  else
    export KESTRO_USER_SESSION_UNAVAILABLE="dbus-daemon did not start: $(tail -n 3 "$work/bus.log" | tr '\n' ' ')"
  fi
else
  export KESTRO_USER_SESSION_UNAVAILABLE="dbus-daemon is not installed"
fi
"$@"
exit $?
