#!/bin/bash
# Runs a command inside a private Wayland desktop: a headless compositor with XWayland, on a
# session bus of its own, with a temporary home and runtime folder. Waits for each part to answer
# (the compositor's socket, XWayland's display, the tray host's name on the bus, the accessibility
# bus), runs the command, and always stops them.
#
#   with_wayland_session.sh [--compositor sway|mutter] [--size WxH] [--no-xwayland] [--pipewire]
#                           -- command args...
#
# sway (wlroots, the default) is the desktop with a tray: swaybar hosts status-notifier items.
# mutter (GNOME's compositor) has no tray host, as stock GNOME has none. --pipewire also starts
# PipeWire and its session manager (WirePlumber), which screen casts travel over and which
# xdg-desktop-portal-wlr needs before the desktop portal (started on demand by the bus) offers
# screenshots on sway; tests that take no pictures of the screen leave it out and start faster. Where the tests run as
# root, the desktop and the command run as an ordinary user (app/testing/as_unprivileged_user.sh):
# sway refuses to start as root, and a desktop user is never root.
#
# The command sees WAYLAND_DISPLAY, DISPLAY (XWayland's, unless --no-xwayland),
# XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP, KESTRO_WAYLAND_SESSION=1 and
# KESTRO_WAYLAND_COMPOSITOR (sway or mutter), and for sway SWAYSOCK (swaymsg reads the
# compositor's tree through it). QT_QPA_PLATFORM is unset: the program chooses, as on a user's
# desktop. When the desktop cannot start, the command still runs, with KESTRO_WAYLAND_UNAVAILABLE
# holding the reason, so that its tests can skip and say why (app/testing/wayland_session.h).
set -u
. "$(dirname "${BASH_SOURCE[0]}")/accessibility_bus.sh"

compositor="sway"
size="1280x800"
want_xwayland=1
want_pipewire=0
passed=()
while [ $# -gt 0 ]; do
  case "$1" in
    --compositor) compositor="$2"; passed+=("$1" "$2"); shift 2 ;;
    --size) size="$2"; passed+=("$1" "$2"); shift 2 ;;
    --no-xwayland) want_xwayland=0; passed+=("$1"); shift ;;
    --pipewire) want_pipewire=1; passed+=("$1"); shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
self="$here/$(basename "$0")"

# As root: the ordinary user's run, on a session bus of that user's (a bus is its owner's alone).
# XWayland makes its socket in /tmp/.X11-unix, which must be open to everyone as on a desktop.
if [ "$(id -u)" = 0 ] && [ -z "${KESTRO_WAYLAND_INSIDE:-}" ]; then
  mkdir -p /tmp/.X11-unix 2>/dev/null
  chown root:root /tmp/.X11-unix 2>/dev/null
  chmod 1777 /tmp/.X11-unix 2>/dev/null
  command -v dbus-run-session >/dev/null || {
    export KESTRO_WAYLAND_SESSION=1 KESTRO_WAYLAND_UNAVAILABLE="dbus-run-session is not installed"
    exec "$@"
  }
  KESTRO_WAYLAND_INSIDE=1 exec "$here/as_unprivileged_user.sh" -- dbus-run-session -- "$self" "${passed[@]}" -- "$@"
fi
if [ -z "${KESTRO_WAYLAND_INSIDE:-}" ] && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  KESTRO_WAYLAND_INSIDE=1 exec dbus-run-session -- "$self" "${passed[@]}" -- "$@"
fi
unset KESTRO_WAYLAND_INSIDE

work="$(mktemp -d "${TMPDIR:-/tmp}/kestro-wayland.XXXXXX")"
chmod 755 "$work"
compositor_pid=""
media_pids=()
cleanup() {
  local pid
  for pid in "${media_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${media_pids[@]}"; do wait "$pid" 2>/dev/null; done
  if [ -n "$compositor_pid" ]; then
    kill "$compositor_pid" 2>/dev/null
    # The compositor stops its XWayland and its bar as it goes; wait for it, then make sure.
    local tries=0
    while kill -0 "$compositor_pid" 2>/dev/null && [ "$tries" -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
    kill -9 "$compositor_pid" 2>/dev/null
    wait "$compositor_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK QT_QPA_PLATFORM XAUTHORITY
socket="kestro-wayland-0"
width="${size%x*}"
height="${size#*x}"

# sway names its socket itself (wayland-1, ...); mutter takes the name it is given.
wait_for_socket() {
  local tries=0 found=""
  while :; do
    for found in "$XDG_RUNTIME_DIR"/wayland-* "$XDG_RUNTIME_DIR/$socket"; do
      case "$found" in *.lock) continue ;; esac
      [ -S "$found" ] && { socket="$(basename "$found")"; return 0; }
    done
    kill -0 "$compositor_pid" 2>/dev/null || { reason="$compositor exited: $(tail -n 3 "$work/compositor.log" | tr '\n' ' ')"; return 1; }
    tries=$((tries + 1))
    [ "$tries" -gt 400 ] && { reason="$compositor made no socket within 20 s"; return 1; }
    sleep 0.05
  done
}

# XWayland answers once a client can read its root window.
wait_for_x() {
  local tries=0
  until [ -n "${DISPLAY:-}" ] && xprop -root >/dev/null 2>&1; do
    kill -0 "$compositor_pid" 2>/dev/null || { reason="$compositor exited: $(tail -n 3 "$work/compositor.log" | tr '\n' ' ')"; return 1; }
    tries=$((tries + 1))
    [ "$tries" -gt 600 ] && { reason="XWayland did not answer within 30 s"; return 1; }
    [ -z "${DISPLAY:-}" ] && find_display
    sleep 0.05
  done
}

start_sway() {
  command -v sway >/dev/null || { reason="sway is not installed"; return 1; }
  local xwayland="disable"
  [ "$want_xwayland" = 1 ] && xwayland="force"
  # No key bindings of its own (a test's keys are the test's), a bar at the top that hosts the
  # tray, and XWayland started with the compositor rather than on a first X client.
  cat >"$work/sway.config" <<EOF
output HEADLESS-1 resolution ${width}x${height} position 0 0
xwayland $xwayland
default_border normal
focus_follows_mouse no
bar {
  position top
  mode dock
  tray_output *
  status_command while :; do echo kestro-test; sleep 600; done
}
EOF
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    WAYLAND_DISPLAY="" sway -c "$work/sway.config" >"$work/compositor.log" 2>&1 &
  compositor_pid=$!
  wait_for_socket || return 1
  # sway names its socket after its pid; it starts listening on it at once.
  local tries=0
  until SWAYSOCK="$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n 1)" && [ -n "$SWAYSOCK" ] &&
      swaymsg -s "$SWAYSOCK" -t get_version >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -gt 400 ] && { reason="sway did not answer on its socket within 20 s"; return 1; }
    sleep 0.05
  done
  export SWAYSOCK WAYLAND_DISPLAY="$socket" XDG_CURRENT_DESKTOP=sway
  # The headless output has no real name of its own before it is made: name whatever came.
  local output
  output="$(swaymsg -t get_outputs 2>/dev/null | sed -n 's/.*"name": "\([^"]*\)".*/\1/p' | head -n 1)"
  [ -n "$output" ] && swaymsg "output $output resolution ${width}x${height} position 0 0" >/dev/null 2>&1
  if [ "$want_xwayland" = 1 ]; then
    wait_for_x || return 1
  fi
  # The tray host: swaybar registers the status-notifier watcher on the session bus.
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true; do
    tries=$((tries + 1))
    [ "$tries" -gt 400 ] && { reason="swaybar's tray did not come up within 20 s"; return 1; }
    sleep 0.05
  done
}

# sway exports XWayland's display to what it runs; mutter says it in its log.
find_display() {
  case "$compositor" in
    sway)
      if [ ! -s "$work/display" ]; then
        swaymsg "exec echo \$DISPLAY > $work/display.part && mv $work/display.part $work/display" >/dev/null 2>&1
        sleep 0.1
      fi
      [ -s "$work/display" ] && DISPLAY="$(cat "$work/display")" && export DISPLAY ;;
    mutter)
      local number
      number="$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/compositor.log" | head -n 1)"
      [ -n "$number" ] && export DISPLAY="$number"
      # Its XWayland lets in only clients that show the cookie it wrote for its own children.
      local auth
      auth="$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)"
      [ -n "$auth" ] && export XAUTHORITY="$auth" ;;
  esac
  [ -n "${DISPLAY:-}" ]
}

start_mutter() {
  command -v mutter >/dev/null || { reason="mutter is not installed"; return 1; }
  local x11=()
  [ "$want_xwayland" = 1 ] || x11=(--no-x11)
  mutter --headless --wayland --virtual-monitor "$size" --wayland-display="$socket" "${x11[@]}" \
    >"$work/compositor.log" 2>&1 &
  compositor_pid=$!
  wait_for_socket || return 1
  export WAYLAND_DISPLAY="$socket" XDG_CURRENT_DESKTOP=GNOME
  # Its own services on the bus are up once it has made its socket's display.
  local tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.gnome.Mutter.DisplayConfig 2>/dev/null | grep -q true; do
    tries=$((tries + 1))
    [ "$tries" -gt 400 ] && { reason="mutter's services did not come up within 20 s"; return 1; }
    sleep 0.05
  done
  if [ "$want_xwayland" = 1 ]; then
    wait_for_x || return 1
  fi
}

# PipeWire answers once its socket is there; WirePlumber once it has linked itself to it.
start_pipewire() {
  command -v pipewire >/dev/null || { echo "with_wayland_session: pipewire is not installed" >&2; return 0; }
  pipewire >"$work/pipewire.log" 2>&1 &
  media_pids+=($!)
  local tries=0
  until [ -S "$XDG_RUNTIME_DIR/pipewire-0" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 200 ] && { echo "with_wayland_session: PipeWire made no socket within 10 s" >&2; return 0; }
    sleep 0.05
  done
  if command -v wireplumber >/dev/null; then
    wireplumber >"$work/wireplumber.log" 2>&1 &
    media_pids+=($!)
  else
    echo "with_wayland_session: wireplumber is not installed; screen casts will not link" >&2
  fi
}

reason=""
export XDG_SESSION_TYPE=wayland KESTRO_WAYLAND_SESSION=1 KESTRO_WAYLAND_COMPOSITOR="$compositor"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  reason="no session bus (dbus-run-session is not installed)"
else
  case "$compositor" in
    sway) start_sway ;;
    mutter) start_mutter ;;
    *) reason="no such compositor: $compositor"; false ;;
  esac
fi
if [ -z "$reason" ]; then
  unset KESTRO_WAYLAND_UNAVAILABLE
  start_accessibility with_wayland_session WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE
  [ "$want_pipewire" = 1 ] && start_pipewire
else
  export KESTRO_WAYLAND_UNAVAILABLE="$reason"
fi
"$@"
exit $?
