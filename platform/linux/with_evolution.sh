#!/bin/sh
# Runs a command on a private session bus with a throwaway home, where D-Bus activation starts
# Evolution Data Server's source registry and calendar factory on first use. Afterwards the
# services that were started are stopped by their process ids and awaited, and the home is
# removed.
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

# The factories go first and the source registry last: a factory that outlives the registry asks
# the bus for it again, and a registry started that way would write into the home after it was
# removed. Each service is awaited (a zombie counts as gone), and killed outright after 10 s.
"$run_session" -- sh -c '
  "$@"
  status=$?
  running() {
    state=$(sed -n "s/^.*) \(.\).*/\1/p" "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
  }
  for round in 1 2 3; do
    stopped=0
    for name in org.gnome.evolution.dataserver.Calendar8 org.gnome.evolution.dataserver.AddressBook10 \
                org.gnome.evolution.dataserver.UserPrompter0 org.gnome.evolution.dataserver.Sources5; do
      pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
              org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk "/uint32/ {print \$2}")
      [ -n "$pid" ] || continue
      stopped=1
      kill "$pid" 2>/dev/null
      tries=0
      while running "$pid" && [ "$tries" -lt 200 ]; do sleep 0.05; tries=$((tries + 1)); done
      running "$pid" && kill -9 "$pid" 2>/dev/null
    done
    [ "$stopped" = 0 ] && break
  done
  exit $status
' sh "$@"
