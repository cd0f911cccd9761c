#!/bin/sh
# Runs a command on a private session bus with a throwaway home, where D-Bus activation starts
# Evolution Data Server's source registry and calendar factory on first use. Afterwards the
# services that were started are stopped by their process ids, and the home is removed.
#   with_evolution.sh <dbus-run-session> <command...>
set -u
run_session="$1"
shift
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Unset so that nothing reaches the desktop's own bus or settings.
unset DBUS_SESSION_BUS_ADDRESS
export GSETTINGS_BACKEND=memory

"$run_session" -- sh -c '
  "$@"
  status=$?
  for name in org.gnome.evolution.dataserver.Calendar8 org.gnome.evolution.dataserver.Sources5 \
              org.gnome.evolution.dataserver.AddressBook10 org.gnome.evolution.dataserver.UserPrompter0; do
    pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk "/uint32/ {print \$2}")
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; fi
  done
  exit $status
' sh "$@"
