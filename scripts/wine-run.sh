#!/usr/bin/env bash
# The emulator of the test programs: runs one in a Wine session of the build folder
#   wine-run.sh <build folder> <session> <program> [arguments...]
# with that session's prefix and display (scripts/wine-session.sh). The session "own" is one of
# the pool's: the one ctest allotted the test (its resource "wine_sessions"), else the first that
# no other program holds. A program of the pool holds its session until it ends.
# The program runs at a lower priority (nice ENGINE_TEST_NICE, 10 unless set) and with two threads
# of the software renderer (LP_NUM_THREADS, where Mesa takes one a core: fifteen programs that
# draw at once would ask for fifteen each), so that the programs on the run's longest path, which
# keep the usual priority and threads (engine_test_first), get the cores they ask for while the
# others fill the rest.
# The program runs under exit-recorder.exe, and its exit code is the one the recorder wrote: Wine
# may kill a large program's Unix side with SIGKILL once it has ended (exit-recorder.c says why).
set -euo pipefail
build=$1
session=$2
shift 2
export WINEDEBUG=-all
recorder=$build/wine-session/exit-recorder.exe
ARGS=("$@")
priority=${ENGINE_TEST_NICE:-10}
if [ "$priority" != 0 ]; then export LP_NUM_THREADS=${LP_NUM_THREADS:-2}; fi
record=$(mktemp "${TMPDIR:-/tmp}/wine-run-exit.XXXXXX")
trap 'rm -f "$record"' EXIT

state_of() { if [ "$1" = 1 ]; then echo "$build/wine-session"; else echo "$build/wine-session$1"; fi; }
prefix_of() { if [ "$1" = 1 ]; then echo "$build/wineprefix"; else echo "$build/wineprefix$1"; fi; }

# run <session> [hold [flock options]]: the program in that session (holding it with "hold"); its
# exit code as the recorder wrote it, else as Wine gave it.
run() {
    local session=$1 hold=${2:-} state status=0
    shift $(($# < 2 ? $# : 2))
    state=$(state_of "$session")
    export WINEPREFIX=$(prefix_of "$session")
    export DISPLAY=$(cat "$state/display")
    : >"$record"
    if [ -n "$hold" ]; then
        flock -o -E 200 "$@" "$state/display" nice -n "$priority" /usr/bin/wine "$recorder" "Z:$record" \
            "${ARGS[@]}" || status=$?
    else
        nice -n "$priority" /usr/bin/wine "$recorder" "Z:$record" "${ARGS[@]}" || status=$?
    fi
    if [ "$status" -ne 200 ] && [ -s "$record" ]; then
        status=$(($(tr -dc '0-9' <"$record") & 255))
    fi
    return "$status"
}

if [ "$session" != own ]; then
    status=0
    run "$session" || status=$?
    exit "$status"
fi
if [ -n "${CTEST_RESOURCE_GROUP_0_WINE_SESSIONS:-}" ]; then
    allotted=${CTEST_RESOURCE_GROUP_0_WINE_SESSIONS#id:}
    status=0
    run "${allotted%%,*}" hold || status=$?
    exit "$status"
fi
pool=$(ls "$build"/wine-session[0-9]*/xvfb.pid 2>/dev/null | sed 's|.*wine-session\([0-9]*\)/.*|\1|' |
    awk '$1 >= 3' | sort -n)
if [ -z "$pool" ]; then
    echo "wine-run.sh: no session of the pool runs (scripts/wine-session.sh start)" >&2
    exit 1
fi
for candidate in $pool; do
    status=0
    run "$candidate" hold -n || status=$?
    [ "$status" -eq 200 ] || exit "$status"
done
status=0
run "$(echo "$pool" | head -n 1)" hold || status=$?
exit "$status"
