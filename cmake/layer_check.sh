#!/usr/bin/env bash
# The layers' one-way arrows: app -> platform -> core, app -> core. The shell (program entry and
# delegate) sits above every service: nothing else includes or links it.
set -u
cd "$(dirname "$0")/.."
status=0
report() { echo "$1"; printf '%s\n' "$2" | sed 's/^/  /'; status=1; }
# Tests may use the shared test support (app/testing) from any layer.
sources() { grep -rnE "$1" "${@:2}" --include=*.h --include=*.cpp | grep -v '_test\.cpp:'; }
hits=$(grep -rnE '#include "app/shell/' app platform core bench fuzz --include=*.h --include=*.cpp | grep -v '^app/shell/')
[ -z "$hits" ] || report "Only app/shell may include the shell's headers:" "$hits"
hits=$(grep -rn 'kestro_shell' app platform core bench fuzz --include=CMakeLists.txt | grep -v '^app/shell/')
[ -z "$hits" ] || report "Only app/shell may link kestro_shell:" "$hits"
hits=$(sources '#include "(app|platform)/' core)
[ -z "$hits" ] || report "core/ includes nothing of app/ or platform/:" "$hits"
hits=$(sources '#include <Q[A-Za-z]+' core)
[ -z "$hits" ] || report "core/ includes no Qt:" "$hits"
hits=$(sources '#include "app/' platform)
[ -z "$hits" ] || report "platform/ includes nothing of app/:" "$hits"
exit $status
