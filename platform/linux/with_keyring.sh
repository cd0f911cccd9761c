#!/bin/sh
# Starts a throwaway gnome-keyring on the private session bus that dbus-run-session made, with an
# unlocked "login" collection, then runs the given command against it.
set -e
export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/.local/share"
eval "$(printf 'test-keyring-password' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
export GNOME_KEYRING_CONTROL
"$@"
status=$?
rm -rf "$HOME"
exit $status
