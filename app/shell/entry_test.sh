#!/bin/sh
# Starts the real program in a throwaway home, waits for its launch line, then stops it with
# SIGTERM and expects a clean exit; then once more with SIGHUP.
set -u
program="$1"
export KESTRO_HOME="$(mktemp -d)"
export XDG_RUNTIME_DIR="$KESTRO_HOME/run"
# Launch at login writes its autostart entry in the configuration folder: keep it in the test's.
export XDG_CONFIG_HOME="$KESTRO_HOME/config"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
trap 'rm -rf "$KESTRO_HOME"' EXIT

# SIGTERM, then SIGHUP (the terminal that started it was closed): both end it in order, with
# status 0 and its run sentinel gone.
for signal in TERM HUP; do
  "$program" &
  pid=$!
  # Fifteen seconds for the launch line, longer for a sanitized program.
  for _ in $(seq 1 $((150 * ${KESTRO_SANITIZED_SLOWDOWN:-1}))); do
    [ -s "$KESTRO_HOME/launch.log" ] && break
    sleep 0.1
  done
  kill -"$signal" "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || { echo "exit status $status after SIG$signal"; exit 1; }
  [ -z "$(ls -A "$KESTRO_HOME/run-sentinels" 2>/dev/null)" ] || { echo "a run sentinel was left after SIG$signal"; exit 1; }
  if [ "$signal" = TERM ]; then
    line="$(cat "$KESTRO_HOME/launch.log" 2>/dev/null)"
    echo "launch.log: $line"
    echo "$line" | grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z bin=[^ ]+ ms: start=0 delegate-built=[0-9]+ ' \
      || { echo "missing or malformed launch line"; exit 1; }
    # The launch housekeeping has opened (so created) the private memory database.
    [ "$(stat -c %a "$KESTRO_HOME/memory.sqlite" 2>/dev/null)" = 600 ] || { echo "no private memory.sqlite after launch"; exit 1; }
    rm -f "$KESTRO_HOME/launch.log"
  fi
done
