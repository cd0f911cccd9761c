#!/bin/bash
# The real program says at start, in one line, what kind of desktop session it is in, and in a
# Wayland session its windows are X11 windows on XWayland, where they can be placed and raised;
# SIGTERM then ends it with status 0. Runs inside a private desktop (with_x11_session.sh or
# with_wayland_session.sh), which says which kind to expect.
#
#   session_line_test.sh <kestro>   (exit 0: passed, 1: failed, 77: no desktop here, with the reason)
set -u
program="$1"
if [ -n "${KESTRO_WAYLAND_SESSION:-}" ]; then
  expected="desktop session: wayland"
  unavailable="${KESTRO_WAYLAND_UNAVAILABLE:-}"
else
  expected="desktop session: x11"
  unavailable="${KESTRO_X11_UNAVAILABLE:-}"
fi
if [ -n "$unavailable" ]; then
  echo "skipped: the private desktop could not start: $unavailable"
  exit 77
fi
home="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
# The program picks its own platform, as on a user's desktop.
env -u QT_QPA_PLATFORM KESTRO_HOME="$home" "$program" >"$home/out" 2>&1 &
pid=$!

fail() {
  echo "FAILED: $*"
  echo "--- the program said:"
  head -n 20 "$home/out"
  exit 1
}

# Its sign-in window, on the X display with the program's pid.
window_up() {
  local window
  for window in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed -n 's/.*# //p' | tr -d ','); do
    xprop -id "$window" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" && return 0
  done
  return 1
}

limit=$((600 * ${KESTRO_SANITIZED_SLOWDOWN:-1}))
tries=0
until grep -q "^\[Kestro\] desktop session: " "$home/out" && window_up; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window came up"
  tries=$((tries + 1))
  [ "$tries" -gt "$limit" ] && break
  sleep 0.1
done
line="$(grep -m 1 "^\[Kestro\] desktop session: " "$home/out")"
[ -n "$line" ] || fail "no desktop session line within $((limit / 10)) s"
case "$line" in
  "[Kestro] $expected"*) ;;
  *) fail "the line was \"$line\", not \"$expected …\"" ;;
esac
[ "$(grep -c "desktop session: " "$home/out")" = 1 ] || fail "the session was told more than once"
window_up || fail "no window of the program's on the X display ${DISPLAY:-} within $((limit / 10)) s"
kill -TERM "$pid"
wait "$pid"
status=$?
pid=""
[ "$status" = 0 ] || fail "SIGTERM ended the program with status $status"
echo "passed: $line"
