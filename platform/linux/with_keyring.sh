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
# The daemon claims the Secret Service's bus name a moment after it returns: until then a
# request would have the bus start a second, locked keyring (and a password prompt that cannot
# show). Wait for the name, up to 20 s.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  [ "$tries" -gt 400 ] && { echo "with_keyring: the keyring did not claim org.freedesktop.secrets within 20 s" >&2; break; }
  sleep 0.05
done
set +e
"$@"
