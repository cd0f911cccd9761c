#!/bin/sh
# Starts a throwaway gnome-keyring on the private session bus that dbus-run-session made, with an
# unlocked "login" collection, then runs the given command against it. Afterwards the keyring is
# stopped and awaited (it writes into the home) and the home removed, whatever the command's
# outcome.
set -e
export HOME="$(mktemp -d)"
cleanup() {
  pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
        awk '/uint32/ {print $2}')
  if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
    tries=0
    # A zombie counts as gone; after 10 s it is killed outright.
    while [ "$tries" -lt 200 ] && [ -n "$(sed -n 's/^.*) \([^Z]\).*/\1/p' "/proc/$pid/stat" 2>/dev/null)" ]; do
      sleep 0.05
      tries=$((tries + 1))
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$HOME"
}
trap cleanup EXIT
export XDG_DATA_HOME="$HOME/.local/share"
eval "$(printf 'test-keyring-password' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
export GNOME_KEYRING_CONTROL
# The daemon returns before it owns the Secret Service's name on the bus, and before its unlocked
# "login" collection is the default one. Asking the service in that window makes the bus start a
# second, empty daemon (or create a new default collection), which wants a prompt no test can
# answer. Wait (up to 10 s each) for the name's owner without activating anything, then for the
# default alias.
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
tries=0
while [ "$tries" -lt 200 ] && ! owned; do sleep 0.05; tries=$((tries + 1)); done
tries=0
while [ "$tries" -lt 200 ]; do
  alias=$(dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
            org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | awk '/object path/ {print $3}')
  case "$alias" in
    ""|'"/"') sleep 0.05; tries=$((tries + 1)) ;;
    *) break ;;
  esac
done
set +e
"$@"
