#!/bin/sh
# Starts the real program four times at once: with a FIFO, a folder and a file it may not read at
# every path where it keeps a file, and once with HOME unset. Each start-up must complete (its
# launch line is written, or it says on stderr why it could not be), SIGTERM must end it with
# status 0, nothing that was there may be overwritten, and nothing may land in /tmp.
set -u
program="$1"
root="$(mktemp -d)"
marker="$root/started"
touch "$marker"
trap 'chmod -R u+rwx "$root" 2>/dev/null; rm -rf "$root"' EXIT

# Root reads any file; without that power a mode-000 file means what it says.
if [ "$(id -u)" = 0 ]; then
  set -- setpriv --bounding-set=-dac_override,-dac_read_search "$program"
else
  set -- "$program"
fi

files="defaults.json spend-ledger.json transcript.jsonl receipts.jsonl launch.log ask.log memory.sqlite mcp-servers.json run/kestro-realtime.log"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for kind in fifo folder unreadable; do
  home="$root/$kind"
  mkdir -m 700 "$home" "$home/run"
  for f in $files; do
    case $kind in
      fifo) mkfifo "$home/$f" ;;
      folder) mkdir -p "$home/$f/inside" ;;
      unreadable) printf 'keep %s\n' "$f" >"$home/$f"; chmod 000 "$home/$f" ;;
    esac
  done
  KESTRO_HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=offscreen "$@" \
    2>"$root/$kind.err" &
  echo $! >"$root/$kind.pid"
done

nohome="$root/nohome"
mkdir -m 700 "$nohome" "$nohome/run"
env -u HOME -u KESTRO_HOME XDG_DATA_HOME="$nohome/data" XDG_CONFIG_HOME="$nohome/config" \
  XDG_CACHE_HOME="$nohome/cache" XDG_RUNTIME_DIR="$nohome/run" QT_QPA_PLATFORM=offscreen "$@" 2>"$root/nohome.err" &
echo $! >"$root/nohome.pid"

logOf() { [ "$1" = nohome ] && echo "$nohome/data/Kestro/launch.log" || echo "$root/$1/launch.log"; }
# Started: the launch line is in launch.log, or the program said why launch.log took no line.
started() {
  log="$(logOf "$1")"
  { [ -f "$log" ] && [ -r "$log" ] && grep -q ' ms: start=0 ' "$log"; } || grep -q 'launch.log' "$root/$1.err"
}

for run in fifo folder unreadable nohome; do
  pid="$(cat "$root/$run.pid")"
  for _ in $(seq 1 300); do
    started "$run" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  started "$run" || fail "$run: start-up did not complete"
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "$run: exit status $status after SIGTERM"
  echo "== $run stderr:"
  cat "$root/$run.err"
done

# Nothing that was there is lost: each odd thing is at its path or moved aside beside it.
for kind in fifo folder unreadable; do
  home="$root/$kind"
  chmod -R u+rwx "$home"
  for f in $files; do
    found=0
    for candidate in "$home/$f" "$home/$f".damaged-*; do
      case $kind in
        fifo) [ -p "$candidate" ] && found=1 ;;
        folder) [ -d "$candidate/inside" ] && found=1 ;;
        unreadable) [ -f "$candidate" ] && [ "$(cat "$candidate")" = "keep $f" ] && found=1 ;;
      esac
    done
    [ "$found" = 1 ] || fail "$kind: $f was lost or overwritten"
  done
  grep -q "preferences: .*moved $home/defaults.json aside to $home/defaults.json.damaged-" "$root/$kind.err" \
    || fail "$kind: moving defaults.json aside was not reported"
done

# Without HOME the home folder comes from the password database: nothing under /tmp.
[ -f "$nohome/data/Kestro/launch.log" ] || fail "nohome: no launch.log in XDG_DATA_HOME"
for shared in /tmp/.local /tmp/.config; do
  [ -z "$(find "$shared" -newer "$marker" 2>/dev/null | head -1)" ] || fail "nohome: wrote under $shared"
done

exit "$failed"
