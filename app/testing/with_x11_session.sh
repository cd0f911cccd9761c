#!/bin/bash
# Runs a command inside a private X11 desktop: a fresh Xvfb on a display it picks itself, with
# openbox as the window manager, and a temporary home. Waits for each to answer (Xvfb reports its
# display once it accepts connections; openbox is up once the root window names it in
# _NET_SUPPORTING_WM_CHECK and it has managed a window of ours), runs the command, and always
# stops both.
#
#   with_x11_session.sh [--size WxH] [--no-wm] [--auth] -- command args...
#
# The command sees DISPLAY, QT_QPA_PLATFORM=xcb and KESTRO_X11_SESSION=1, and the X server's
# process id in KESTRO_X11_SERVER_PID (what a benchmark charges to the server). With --auth the server
# lets in only clients that show its cookie (as a desktop's X server does), which the command
# finds in the file XAUTHORITY names (and, as hex, in KESTRO_X11_COOKIE). When Xvfb or openbox
# cannot start, the command still runs, with KESTRO_X11_UNAVAILABLE holding the reason, so that
# its tests can skip and say why (app/testing/x11_session.h). Wrap it in dbus-run-session for a
# session bus.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/accessibility_bus.sh"

size="1280x800"
want_wm=1
want_auth=0
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --no-wm) want_wm=0; shift ;;
    --auth) want_auth=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kestro-x11.XXXXXX")"
xvfb_pid=""
wm_pid=""
probe_pid=""
cleanup() {
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

start_session() {
  command -v Xvfb >/dev/null || { reason="Xvfb is not installed"; return 1; }
  mkfifo "$work/displayfd"
  local auth=() cookie=""
  if [ "$want_auth" = 1 ]; then
    command -v xauth >/dev/null && command -v mcookie >/dev/null || { reason="xauth or mcookie is not installed"; return 1; }
    # The server takes the cookie whatever display its entry names; the client's entry names
    # the display once it is known.
    cookie="$(mcookie)"
    xauth -q -f "$work/server.auth" add :0 . "$cookie" 2>/dev/null
    auth=(-auth "$work/server.auth")
  fi
  # Without the server's key repeat (-r): a test's key tap is a press and a release, and a test
  # starved of time between the two on a busy machine would otherwise have the server repeat the
  # key, moving a menu's highlight past the entry it counted to.
  Xvfb -displayfd 3 -nolisten tcp -noreset -r "${auth[@]}" -screen 0 "${size}x24" 3>"$work/displayfd" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  local number=""
  read -r -t 20 number <"$work/displayfd"
  if [ -z "$number" ]; then
    reason="Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
    return 1
  fi
  export DISPLAY=":$number" KESTRO_X11_SERVER_PID="$xvfb_pid"
  if [ -n "$cookie" ]; then
    export XAUTHORITY="$HOME/.Xauthority" KESTRO_X11_COOKIE="$cookie"
    xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>/dev/null
  fi
  [ "$want_wm" = 1 ] || return 0
  command -v openbox >/dev/null || { reason="openbox is not installed"; return 1; }
  command -v xprop >/dev/null || { reason="xprop is not installed"; return 1; }
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # Poll until openbox has claimed the screen (or died).
  local tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if ! kill -0 "$wm_pid" 2>/dev/null; then
      reason="openbox exited: $(tail -n 3 "$work/openbox.log" | tr '\n' ' ')"
      return 1
    fi
    tries=$((tries + 1))
    [ "$tries" -gt 400 ] && { reason="openbox did not claim the screen within 20 s"; return 1; }
    sleep 0.05
  done
  wait_for_wm_events
}

# openbox names itself on the root window before its start-up is over. A window mapped in that
# moment can stay unmapped for good: openbox takes the request into its own queue, then sleeps on
# its connection, which holds nothing new. So the command runs only once openbox has managed a
# throwaway window of ours, which it does only from its event loop. Should the throwaway's own
# request be swallowed that way, a change of a root property wakes openbox to it.
wait_for_wm_events() {
  command -v xmessage >/dev/null || { reason="xmessage is not installed"; return 1; }
  xmessage -xrm "*input: false" -geometry +0+0 -timeout 60 -buttons "" "window manager check" >/dev/null 2>&1 &
  probe_pid=$!
  local tries=0 ok=1
  until xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '0x'; do
    if ! kill -0 "$wm_pid" 2>/dev/null; then
      reason="openbox exited: $(tail -n 3 "$work/openbox.log" | tr '\n' ' ')"; ok=0; break
    fi
    if ! kill -0 "$probe_pid" 2>/dev/null; then
      reason="the window manager's check window did not open"; ok=0; break
    fi
    tries=$((tries + 1))
    [ "$tries" -gt 400 ] && { reason="openbox managed no window within 20 s"; ok=0; break; }
    [ $((tries % 4)) = 0 ] && xprop -root -f _KESTRO_WM_WAKE 32c -set _KESTRO_WM_WAKE "$tries" 2>/dev/null
    sleep 0.05
  done
  kill "$probe_pid" 2>/dev/null && wait "$probe_pid" 2>/dev/null
  probe_pid=""
  xprop -root -remove _KESTRO_WM_WAKE 2>/dev/null
  [ "$ok" = 1 ] || return 1
  # The command starts on an empty desktop.
  tries=0
  while xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '0x' && [ "$tries" -lt 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  return 0
}

reason=""
if start_session; then
  export QT_QPA_PLATFORM=xcb KESTRO_X11_SESSION=1
  unset KESTRO_X11_UNAVAILABLE
  start_accessibility with_x11_session DISPLAY
else
  export KESTRO_X11_SESSION=1 KESTRO_X11_UNAVAILABLE="$reason"
fi
"$@"
exit $?
