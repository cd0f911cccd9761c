#!/bin/bash
# The private desktop's first window comes on screen even when openbox is slow to start. Here
# openbox reads a configuration with many key bindings, so that its start-up goes on for a while
# after it has named itself on the root window; the command maps its window at once.
#
#   x11_session_test.sh   (exit 0: passed, 1: failed, 77: no X desktop here, with the reason)
set -u
here="$(cd "$(dirname "$0")" && pwd)"
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
mkdir -p "$config/openbox"
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard>'
  for i in $(seq 1 10000); do
    echo "<keybind key=\"C-A-S-W-F$((i % 12 + 1))\"><action name=\"Execute\"><command>true $i</command></action></keybind>"
  done
  echo '</keyboard></openbox_config>'
} >"$config/openbox/rc.xml"

first_window() {
  if [ -n "${KESTRO_X11_UNAVAILABLE:-}" ]; then
    echo "skipped: $KESTRO_X11_UNAVAILABLE"
    return 77
  fi
  xmessage -geometry +50+50 -buttons "" "first window" >/dev/null 2>&1 &
  local pid=$! tries=0
  until xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '0x'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
      echo "FAILED: the first window was not on screen 10 s after it was mapped"
      kill "$pid"
      return 1
    fi
    sleep 0.05
  done
  kill "$pid"
  echo "passed: the first window came on screen"
}
export -f first_window
XDG_CONFIG_DIRS="$config" "$here/with_x11_session.sh" -- bash -c first_window
