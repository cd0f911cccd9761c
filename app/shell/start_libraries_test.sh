#!/bin/sh
# The program starts without the libraries of the backends that serve only some asks (text
# recognition, PDF text and rendering, speech recognition, calendars and address books): neither
# what it links nor what it has mapped once launched (fresh, in a throwaway home) holds them.
set -u
program="$1"
heavy='libtesseract|liblept|libpoppler|libpocketsphinx|libsphinxbase|libecal|libebook|libedataserver|libQt6Pdf|libkestro_'
linked="$(ldd "$program" | grep -E "$heavy")"
[ -z "$linked" ] || { echo "linked at start:"; echo "$linked"; exit 1; }

export KESTRO_HOME="$(mktemp -d)"
export XDG_RUNTIME_DIR="$KESTRO_HOME/run"
export XDG_CONFIG_HOME="$KESTRO_HOME/config"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
trap 'rm -rf "$KESTRO_HOME"' EXIT
"$program" 2>/dev/null &
pid=$!
# The launch line is written a few seconds after launching finished.
for _ in $(seq 1 300); do
  [ -s "$KESTRO_HOME/launch.log" ] && break
  sleep 0.1
done
[ -s "$KESTRO_HOME/launch.log" ] || { kill -TERM "$pid"; echo "no launch line"; exit 1; }
mapped="$(grep -E "$heavy" "/proc/$pid/maps" | awk '{print $6}' | sort -u)"
kill -TERM "$pid"
wait "$pid"
[ -z "$mapped" ] || { echo "loaded by the launch:"; echo "$mapped"; exit 1; }
echo "$(ldd "$program" | wc -l) libraries linked; none of the deferred backends' loaded"
