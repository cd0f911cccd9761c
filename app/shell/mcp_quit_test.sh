#!/bin/sh
# Starts the real program with two local MCP servers that ignore SIGTERM: one with a grandchild
# in a session of its own (which ignores SIGTERM too), one whose child started such a grandchild
# and left it behind. SIGTERM to the program must end it within 2 s, and 2 s after it has exited
# none of those processes may still run.
set -u
program="$1"
server="$2"
node=/usr/bin/node
if [ ! -x "$node" ]; then
  echo "SKIP: node is not installed at $node"
  exit 77
fi
home="$(mktemp -d)"
# The servers write their pids outside Kestro's home: a local server is never handed a file in
# Kestro's own folders.
marks="$(mktemp -d)"
pids=""
cleanup() {
  for pid in $pids; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$home" "$marks"
}
trap cleanup EXIT
mkdir -m 700 "$home/run"
cat >"$home/mcp-servers.json" <<EOF
{
  "schemaVersion": 1,
  "mcpServers": {
    "deaf-tree": {"command": "$node", "args": ["$server", "deaf-tree", "$marks/tree.pids"]},
    "orphan": {"command": "$node", "args": ["$server", "orphan", "$marks/orphan.pids"]}
  }
}
EOF
chmod 600 "$home/mcp-servers.json"

KESTRO_HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen "$program" >"$home/out" 2>&1 &
kestro=$!
for _ in $(seq 1 300); do
  [ -s "$marks/tree.pids" ] && [ -s "$marks/orphan.pids" ] && break
  sleep 0.1
done
pids="$(cat "$marks/tree.pids" 2>/dev/null) $(cat "$marks/orphan.pids" 2>/dev/null)"
count=$(echo $pids | tr ' ' '\n' | grep -cE '^[0-9]+$')
if [ "$count" -ne 4 ]; then
  echo "FAIL: the servers did not start their processes (pids: '$pids')"
  cat "$home/out"
  kill -KILL "$kestro"
  exit 1
fi
echo "server and grandchild processes: $pids"
ps -o pid,ppid,pgid,sid,stat,args -p "$(echo $pids | tr ' ' ',')" 2>/dev/null

running() {  # a process that exists and is not a zombie
  state="$(awk '{ sub(/.*\) /, ""); print substr($0, 1, 1) }' "/proc/$1/stat" 2>/dev/null)"
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# The quit's time leaves out the time a busy machine kept the program's main thread, which does
# the quitting, waiting for a processor (its run delay, the second field of its schedstat, in ns),
# read every 10 ms until it has gone.
run_delay() { awk '{ print $2 }' "/proc/$kestro/schedstat" 2>/dev/null; }
before="$(run_delay)"
( while delay="$(run_delay)" && [ -n "$delay" ]; do echo "$delay" >"$home/delay"; sleep 0.01; done ) &
sampler=$!
start=$(date +%s%N)
kill -TERM "$kestro"
wait "$kestro"
status=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
wait "$sampler"
waited=$(( ($(cat "$home/delay" 2>/dev/null || echo "${before:-0}") - ${before:-0}) / 1000000 ))
echo "kestro exited with status $status after $elapsed ms, $waited ms of them waiting for a processor"
elapsed=$((elapsed - waited))
failed=0
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; failed=1; }
# A sanitized program's exit adds the sanitizer's own work (the leak check walks the whole heap),
# which is not Kestro's quit.
limit=2000
ldd "$program" 2>/dev/null | grep -qE 'lib(a|t)san' && limit=8000
[ "$elapsed" -lt "$limit" ] || { echo "FAIL: quitting took $elapsed ms"; failed=1; }
sleep 2
for pid in $pids; do
  if running "$pid"; then
    echo "FAIL: process $pid still runs 2 s after kestro exited"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "nothing of the servers is left"
exit "$failed"
