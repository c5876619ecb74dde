#!/usr/bin/env bash
# The emulator of the test programs that run in a Wine session other than the build's own:
#   wine-run.sh <build folder> <session> <program> [arguments...]
# runs the program with that session's prefix and display (scripts/wine-session.sh). The session
# "own" is one of the pool's: the one ctest allotted the test (its resource "wine_sessions"), else
# the first that no other program holds. A program of the pool holds its session until it ends.
set -euo pipefail
build=$1
session=$2
shift 2
export WINEDEBUG=-all

# run <session> [flock options]: the program in that session, holding it.
run() {
    local session=$1
    shift
    export WINEPREFIX=$build/wineprefix$session
    export DISPLAY=$(cat "$build/wine-session$session/display")
    flock -o -E 200 "$@" "$build/wine-session$session/display" /usr/bin/wine "${ARGS[@]}"
}

ARGS=("$@")
if [ "$session" != own ]; then
    export WINEPREFIX=$build/wineprefix$session
    export DISPLAY=$(cat "$build/wine-session$session/display")
    exec /usr/bin/wine "$@"
fi
if [ -n "${CTEST_RESOURCE_GROUP_0_WINE_SESSIONS:-}" ]; then
    allotted=${CTEST_RESOURCE_GROUP_0_WINE_SESSIONS#id:}
    run "${allotted%%,*}"
    exit
fi
pool=$(ls "$build"/wine-session[0-9]*/xvfb.pid 2>/dev/null | sed 's|.*wine-session\([0-9]*\)/.*|\1|' |
    awk '$1 >= 3' | sort -n)
if [ -z "$pool" ]; then
    echo "wine-run.sh: no session of the pool runs (scripts/wine-session.sh start)" >&2
    exit 1
fi
for candidate in $pool; do
    status=0
    run "$candidate" -n || status=$?
    [ "$status" -eq 200 ] || exit "$status"
done
run "$(echo "$pool" | head -n 1)"
