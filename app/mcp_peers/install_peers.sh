#!/bin/sh
# Installs the pinned MCP test peers (package.json, package-lock.json beside this script) into
# DEST with `npm ci`: exact versions, every download checked against the lock file's integrity
# hash, no install scripts run. Skips the work when DEST already holds this lock file's install.
# When npm is missing or the registry cannot be reached, writes the reason to DEST/skip-reason
# and succeeds, so that the tests that need the peers skip with that reason.
#
#   install_peers.sh DEST
set -u
here=$(cd "$(dirname "$0")" && pwd)
dest=$1
mkdir -p "$dest"
rm -f "$dest/skip-reason"

if [ -f "$dest/installed.lock.json" ] && cmp -s "$here/package-lock.json" "$dest/installed.lock.json" &&
   [ -d "$dest/node_modules/@modelcontextprotocol/server-everything" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "node and npm are not installed" > "$dest/skip-reason"
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dest/"
if ! log=$(cd "$dest" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error 2>&1); then
  printf 'the npm registry could not be reached or refused the pinned packages: %s\n' \
    "$(printf '%s' "$log" | grep -m1 -i 'err' | cut -c1-200)" > "$dest/skip-reason"
  exit 0
fi
cp "$here/package-lock.json" "$dest/installed.lock.json"
