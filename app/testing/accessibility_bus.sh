# Sourced by the private desktops (with_x11_session.sh, with_wayland_session.sh).
#
# start_accessibility NAME VARIABLE...: on a private session bus, brings up the accessibility bus
# and its registry before the tests run. The services the bus starts must see this session's
# home, runtime folder and display (the VARIABLEs named), not the ones the bus itself was started
# with: else every parallel session's accessibility bus takes the same socket under the real home
# and they replace one another. Started on first use instead, they can also come up late on a
# loaded machine, and an application whose registration goes unanswered stays out of the
# registry for good. Best effort: a test that needs them says so when they are missing; NAME
# heads the line that says they did not answer.
start_accessibility() {
  local name="$1"
  shift
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 0
  command -v dbus-send >/dev/null || return 0
  command -v dbus-update-activation-environment >/dev/null &&
    dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_RUNTIME_DIR "$@" \
      >/dev/null 2>&1
  local tries=0 address=""
  while [ "$tries" -lt 60 ]; do
    address="$(dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.a11y.Bus \
      /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' \n')"
    if [ -n "$address" ] && dbus-send --bus="$address" --print-reply --reply-timeout=2000 \
        --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root org.freedesktop.DBus.Peer.Ping \
        >/dev/null 2>&1; then
      return 0
    fi
    tries=$((tries + 1))
    sleep 0.5
  done
  echo "$name: the accessibility bus or its registry did not answer within 30 s" >&2
}
