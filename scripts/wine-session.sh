#!/usr/bin/env bash
# The build folder's Wine sessions, each a persistent wineserver for a prefix of its own, warmed
# up with stdio of its own (Wine's service processes and its desktop process would otherwise hold
# ctest's or ninja's pipes open), and an Xvfb display for Direct3D.
# - Session 1 is the build's prefix: the build runs its tools there, and most tests.
# - Session 2 is a second prefix (made as a copy of the first), so that the test programs which
#   need the display or the product's registry keys to themselves run in two chains at once.
# - Sessions 3 and up are the pool: each runs one test program at a time that needs a session of
#   its own (the scene player's runs), as many as the test run has cores to spare beside the two
#   chains (JOBS, else the cores; at least one, at most as many as there are such programs).
#   ctest hands them out as its resource "wine_sessions" (the file that "resources" names).
# engine_test_session in cmake/EngineTargets.cmake says which tests run where.
# - Session "player" is the testing mode's run of the scene player (VeskarondPlayerTest): its
#   1450 frames are drawn at 640 x 512, half the others' screen each way, whose pictures its
#   goldens hold.
# - A session of another name is one of its own on a copy of the first prefix (the player's bench).
# WINE_SESSION_SCREEN sets the size of a starting session's screen (1280x1024 unless set; the
# player session's is its own).
#   wine-session.sh start [<session>...]     those sessions (default: 1, 2, player and the pool), at once
#   wine-session.sh stop [<session>...]      ends those (default: every session of the build folder)
#   wine-session.sh running [<session>...]   whether they run (default: 1, 2, player and the pool)
#   wine-session.sh display [<session>]      the display of session 1 (or another)
#   wine-session.sh prefix [<session>]       the prefix of session 1 (or another)
#   wine-session.sh pool                     the pool's sessions, one a line
#   wine-session.sh resources                ctest's resource file for the pool
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
source "$(dirname "${BASH_SOURCE[0]}")/xvfb-display.sh"

# The registry settings of every prefix (scripts/wine-prefix.reg), imported when a prefix is
# made and again whenever the file changes.
SETTINGS=$REPO_DIR/scripts/wine-prefix.reg
# The test programs that take a session of the pool, one a line (written by the configure).
OWN_TESTS=$BUILD_DIR/wine-own-session-tests.txt
RESOURCES=$BUILD_DIR/wine-sessions.json
KEEPER=$BUILD_DIR/wine-session/desktop-keeper.exe
# What the test programs run under, for their exit codes (exit-recorder.c, scripts/wine-run.sh).
RECORDER=$BUILD_DIR/wine-session/exit-recorder.exe

# state_dir/prefix_of <session>
state_dir() { if [ "$1" = 1 ]; then echo "$BUILD_DIR/wine-session"; else echo "$BUILD_DIR/wine-session$1"; fi; }
prefix_of() { if [ "$1" = 1 ]; then echo "$BUILD_DIR/wineprefix"; else echo "$BUILD_DIR/wineprefix$1"; fi; }

pool_size() {
    local size=$((${JOBS:-$(nproc)} - 2)) programs
    if [ -f "$OWN_TESTS" ]; then
        programs=$(grep -c . "$OWN_TESTS" || true)
        [ "$size" -gt "$programs" ] && size=$programs
    fi
    [ "$size" -lt 1 ] && size=1
    echo "$size"
}

pool() { seq 3 $((2 + $(pool_size))); }

screen_of() { if [ "$1" = player ]; then echo 640x512; else echo "${WINE_SESSION_SCREEN:-1280x1024}"; fi; }

is_running() { display_running "$(state_dir "$1")"; }

# The prefix of session 1, made by Wine itself; the others are its copies.
make_prefix() {
    local session=$1 prefix
    prefix=$(prefix_of "$session")
    [ -f "$prefix/system.reg" ] && return 0
    if [ "$session" = 1 ]; then
        echo "Making the Wine prefix $prefix" >&2
        WINEPREFIX=$prefix WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 </dev/null
        WINEPREFIX=$prefix wineserver -w
    else
        # Files linked, not copied (600 MB); the registry files copied, as each server writes its own.
        rm -rf "$prefix"
        cp -al "$(prefix_of 1)" "$prefix"
        for registry in "$(prefix_of 1)"/*.reg; do
            cp --remove-destination "$registry" "$prefix/"
        done
        rm -f "$prefix/wine-prefix.reg"
    fi
}

start_session() {
    local session=$1 state prefix
    state=$(state_dir "$session")
    prefix=$(prefix_of "$session")
    mkdir -p "$state"
    is_running "$session" && return 0
    export WINEPREFIX=$prefix
    start_display "$state" -screen 0 "$(screen_of "$session")x24"
    export DISPLAY=$(cat "$state/display")
    wineserver -p >/dev/null 2>&1 </dev/null
    wine cmd /c exit >/dev/null 2>&1 </dev/null
    # regedit /S says nothing, where reg writes its answers to the console past any redirect.
    if ! cmp -s "$SETTINGS" "$prefix/wine-prefix.reg"; then
        wine regedit /S "Z:$SETTINGS" >/dev/null 2>&1 </dev/null
        cp "$SETTINGS" "$prefix/wine-prefix.reg"
    fi
    # The desktop process for the whole session, with stdio of its own (desktop-keeper.c).
    rm -f "$state/desktop.ready"
    setsid wine "$KEEPER" "Z:$state/desktop.ready" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 300); do
        [ -f "$state/desktop.ready" ] && break
        sleep 0.1
    done
    if [ ! -f "$state/desktop.ready" ]; then
        echo "The Wine desktop of session $session did not start" >&2
        return 1
    fi
}

stop_session() {
    local state
    state=$(state_dir "$1")
    WINEPREFIX=$(prefix_of "$1") wineserver -k >/dev/null 2>&1 || true
    stop_display "$state"
}

# Every session that has a state folder in the build folder.
known_sessions() {
    local state
    for state in "$BUILD_DIR"/wine-session*; do
        [ -d "$state" ] || continue
        state=${state##*/wine-session}
        echo "${state:-1}"
    done
}

write_resources() {
    local session ids=
    for session in $(pool); do
        is_running "$session" && ids+="${ids:+,}{\"id\":\"$session\",\"slots\":1}"
    done
    printf '{"version":{"major":1,"minor":0},"local":[{"wine_sessions":[%s]}]}\n' "$ids" >"$RESOURCES"
}

case ${1:-} in
start)
    shift
    [ $# -gt 0 ] || set -- 1 2 player $(pool)
    mkdir -p "$BUILD_DIR/wine-session"
    printf 'pcm.!default { type null }\n' > "$ALSA_CONFIG_PATH"
    # The copies are made from the first prefix before any session starts.
    for session in 1 "$@"; do
        make_prefix "$session"
    done
    for helper in "$KEEPER" "$RECORDER"; do
        source_file=$REPO_DIR/scripts/$(basename "$helper" .exe).c
        if [ ! -f "$helper" ] || [ "$source_file" -nt "$helper" ]; then
            i686-w64-mingw32-gcc -O2 -s -o "$helper" "$source_file"
        fi
    done
    pids=()
    for session in "$@"; do
        start_session "$session" &
        pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    write_resources
    exit "$status"
    ;;
stop)
    shift
    # All at once: each server takes a moment to end its processes.
    pids=()
    if [ $# -eq 0 ]; then
        # Every session of the build folder: the wallpaper's desktop sessions too.
        "$REPO_DIR/scripts/wine-desktop-session.sh" stop &
        pids+=($!)
        set -- $(known_sessions)
    fi
    for session in "$@"; do
        stop_session "$session" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || true
    done
    ;;
display)
    cat "$(state_dir "${2:-1}")/display"
    ;;
prefix)
    prefix_of "${2:-1}"
    ;;
running)
    shift
    [ $# -gt 0 ] || set -- 1 2 player $(pool)
    for session in "$@"; do
        is_running "$session" || exit 1
    done
    ;;
pool)
    pool
    ;;
resources)
    echo "$RESOURCES"
    ;;
*)
    echo "usage: wine-session.sh start [session...]|stop|running [session...]|display [session]|prefix [session]|pool|resources" >&2
    exit 2
    ;;
esac
