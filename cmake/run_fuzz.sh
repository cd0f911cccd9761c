#!/usr/bin/env bash
# Runs every libFuzzer program of build/fuzz for SECONDS each, JOBS at a time, on its seeds
# (fuzz/corpus/<name> or fuzz/corpus/<name without _fuzz>). New inputs go to build/fuzz/corpus,
# never into the source tree; an input that breaks a target is written to build/fuzz/<name>-crash-…
# and fails the run, with the end of that target's log.
#   cmake/run_fuzz.sh SECONDS JOBS
set -u
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-1}
programs=(build/fuzz/fuzz/*_fuzz)
[ -x "${programs[0]}" ] || { echo "no fuzz programs under build/fuzz/fuzz"; exit 1; }

run_one() {
  local program=$1 seconds=$2
  local name seeds status
  name=$(basename "$program")
  mkdir -p "build/fuzz/corpus/$name"
  seeds=fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=fuzz/corpus/${name%_fuzz}
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="build/fuzz/$name-" "build/fuzz/corpus/$name" "$seeds" >"build/fuzz/$name.log" 2>&1
  status=$?
  if [ $status -ne 0 ]; then
    echo "== $name FAILED (log build/fuzz/$name.log)"
    tail -n 40 "build/fuzz/$name.log"
    return 1
  fi
  echo "== $name ($seconds s): $(grep -E '^Done' "build/fuzz/$name.log" | tail -n 1)"
}
export -f run_one

printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds"
