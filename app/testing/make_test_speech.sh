#!/bin/sh
# Makes the audio and listening tests' speech at build time, so that no test process starts a
# helper program. For each text: espeak-ng says it into <folder>/<name>.wav (16-bit mono,
# 22,050 Hz) and lame encodes that as <folder>/<name>.mp3 the way the text-to-speech service
# sends it (22,050 Hz, mono, 32 kbit/s); flite's "slt" voice, which the en-us recognition model
# reads, says it into <folder>/<name>.slt.wav (16 kHz). <name> is the text's SHA-1
# (app/testing/test_speech.cpp looks it up so). Where a tool is missing or fails,
# <folder>/<name>.error says why (the tests then skip and report it) and the build goes on.
#
#   make_test_speech.sh <folder> <name> <text> [<name> <text>]...
set -u
out="$1"
shift
mkdir -p "$out"
while [ $# -ge 2 ]; do
  name="$1"
  text="$2"
  shift 2
  rm -f "$out/$name.wav" "$out/$name.mp3" "$out/$name.slt.wav" "$out/$name.error"
  if ! command -v espeak-ng >/dev/null; then
    echo "espeak-ng is not installed" >>"$out/$name.error"
  elif ! log="$(espeak-ng -w "$out/$name.wav" "$text" 2>&1)"; then
    echo "espeak-ng failed: $log" >>"$out/$name.error"
    rm -f "$out/$name.wav"
  elif ! command -v lame >/dev/null; then
    echo "lame is not installed" >>"$out/$name.error"
  elif ! log="$(lame --quiet -b 32 --resample 22.05 -m m "$out/$name.wav" "$out/$name.mp3" 2>&1)"; then
    echo "lame failed: $log" >>"$out/$name.error"
    rm -f "$out/$name.mp3"
  fi
  if ! command -v flite >/dev/null; then
    echo "flite is not installed" >>"$out/$name.error"
  elif ! log="$(flite -voice slt -t "$text" -o "$out/$name.slt.wav" 2>&1)"; then
    echo "flite failed: $log" >>"$out/$name.error"
    rm -f "$out/$name.slt.wav"
  fi
done
