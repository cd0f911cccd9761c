#!/bin/bash
# Runs a command against a PulseAudio server of its own: a private runtime folder, one null sink
# ("kestro_null") whose monitor ("kestro_null.monitor") is the only source and the default one,
# and a socket the command is pointed at through PULSE_SERVER. Nothing of the developer's own
# sound setup is touched, and no client may start a server of its own (autospawn is off).
#
#   with_pulse_audio.sh -- command args...
#
# The server is started here, before the command, so that the tested process never starts a
# helper program itself (ThreadSanitizer cannot follow a multi-threaded process that does). Waits
# until the server answers, runs the command, and always stops the server. The command sees
# KESTRO_PRIVATE_PULSE=1 and the server's process id in KESTRO_PRIVATE_PULSE_PID; when the server
# cannot start, the command still runs, with KESTRO_PULSE_UNAVAILABLE holding the reason, so that
# its tests can skip and say why (app/testing/private_pulse_audio.h).
set -u
[ "${1:-}" = "--" ] && shift

work="$(mktemp -d "${TMPDIR:-/tmp}/kestro-pulse.XXXXXX")"
pulse_pid=""
cleanup() {
  if [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null; then
    # Up to 5 s for an orderly exit, then killed outright.
    local tries=0
    while kill -0 "$pulse_pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
      sleep 0.05
      tries=$((tries + 1))
    done
    kill -9 "$pulse_pid" 2>/dev/null
    wait "$pulse_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

sink="kestro_null"
server="unix:$work/native"
mkdir -p "$work/config"
printf 'autospawn = no\n' >"$work/client.conf"

start_server() {
  command -v pulseaudio >/dev/null || { reason="pulseaudio is not installed"; return 1; }
  command -v pactl >/dev/null || { reason="pactl is not installed"; return 1; }
  # The server gets its own home and runtime folder and no session bus; it dies with this script
  # even when the script is killed.
  local deathsig=()
  command -v setpriv >/dev/null && deathsig=(setpriv --pdeathsig KILL --)
  env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" \
    PULSE_RUNTIME_PATH="$work/runtime" PULSE_STATE_PATH="$work/state" DBUS_SESSION_BUS_ADDRESS=disabled: \
    "${deathsig[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    --log-target="file:$work/pulse.log" \
    -L "module-null-sink sink_name=$sink sink_properties=device.description=KestroNull" \
    -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" &
  pulse_pid=$!
  # Asks until the server answers (or has died); 20 s at most.
  local tries=0
  until PULSE_SERVER="$server" PULSE_CLIENTCONFIG="$work/client.conf" pactl info >/dev/null 2>&1; do
    if ! kill -0 "$pulse_pid" 2>/dev/null; then
      reason="pulseaudio exited: $(tail -c 400 "$work/pulse.log" 2>/dev/null | tr '\n' ' ')"
      return 1
    fi
    tries=$((tries + 1))
    [ "$tries" -gt 400 ] && { reason="pulseaudio did not answer within 20 s"; return 1; }
    sleep 0.05
  done
  PULSE_SERVER="$server" PULSE_CLIENTCONFIG="$work/client.conf" \
    pactl set-default-source "$sink.monitor" >/dev/null 2>&1 ||
    { reason="pactl could not make the monitor the default source"; return 1; }
  return 0
}

reason=""
export PULSE_CLIENTCONFIG="$work/client.conf"
if start_server; then
  export PULSE_SERVER="$server" KESTRO_PRIVATE_PULSE=1 KESTRO_PRIVATE_PULSE_PID="$pulse_pid"
  unset KESTRO_PULSE_UNAVAILABLE
else
  # No client may reach the developer's own server either.
  export PULSE_SERVER="unix:$work/none" KESTRO_PULSE_UNAVAILABLE="$reason"
  unset KESTRO_PRIVATE_PULSE KESTRO_PRIVATE_PULSE_PID
fi
"$@"
exit $?
