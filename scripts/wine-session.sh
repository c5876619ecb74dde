#!/usr/bin/env bash
# start: the build folder's Wine sessions, each a persistent wineserver for its own prefix,
# warmed up with stdio of its own (Wine's service processes and its desktop process would
# otherwise hold ctest's or ninja's pipes open), and an Xvfb display for Direct3D. Session 1
# is the build's prefix; session 2 a second prefix (made as a copy of the first), so that
# test programs which need the display or the product's registry keys to themselves can run
# in two chains at once (engine_test_session in cmake/EngineTargets.cmake). stop: ends both.
#   wine-session.sh start|stop|running
#   wine-session.sh display [2]      the display of session 1 (or 2)
#   wine-session.sh prefix [2]       the prefix of session 1 (or 2)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# state_dir/prefix_of <session>
state_dir() { if [ "$1" = 1 ]; then echo "$BUILD_DIR/wine-session"; else echo "$BUILD_DIR/wine-session$1"; fi; }
prefix_of() { if [ "$1" = 1 ]; then echo "$BUILD_DIR/wineprefix"; else echo "$BUILD_DIR/wineprefix$1"; fi; }

is_running() {
    local state
    state=$(state_dir "$1")
    [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null
}

start_session() {
    local session=$1 state prefix display keeper
    state=$(state_dir "$session")
    prefix=$(prefix_of "$session")
    mkdir -p "$state"
    is_running "$session" && return 0
    export WINEPREFIX=$prefix
    if [ ! -f "$prefix/system.reg" ]; then
        if [ "$session" = 1 ]; then
            echo "Making the Wine prefix $prefix" >&2
            WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 </dev/null
            wineserver -w
        else
            # Files linked, not copied (600 MB); the registry files copied, as each server writes its own.
            rm -rf "$prefix"
            cp -al "$(prefix_of 1)" "$prefix"
            for registry in "$(prefix_of 1)"/*.reg; do
                cp --remove-destination "$registry" "$prefix/"
            done
        fi
    fi
    # Xvfb picks a free display itself, so several build folders can run at once.
    # Two servers starting at once on a busy machine can race for one display number and
    # the loser exits: start again, a few times, before giving up.
    rm -f "$state/display"
    display=
    for attempt in 1 2 3 4; do
        setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
            </dev/null >"$state/xvfb.log" 2>&1 3>"$state/display.fd" &
        echo $! >"$state/xvfb.pid"
        for _ in $(seq 300); do
            [ -s "$state/display.fd" ] && break
            kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null || break
            sleep 0.1
        done
        display=$(tr -dc '0-9' <"$state/display.fd")
        [ -n "$display" ] && break
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        echo "Xvfb did not start (attempt $attempt): $(tail -n 1 "$state/xvfb.log")" >&2
        sleep "$attempt"
    done
    if [ -z "$display" ]; then
        echo "Xvfb did not start (see $state/xvfb.log)" >&2
        exit 1
    fi
    echo ":$display" >"$state/display"
    export DISPLAY=:$display
    wineserver -p >/dev/null 2>&1 </dev/null
    wine cmd /c exit >/dev/null 2>&1 </dev/null
    # Xvfb has no window manager: without this every hidden window waits 2 s for one.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
    # A crashing test ends with its report instead of waiting on Wine's crash dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
    # The desktop process for the whole session, with stdio of its own (desktop-keeper.c).
    keeper=$BUILD_DIR/wine-session/desktop-keeper.exe
    if [ ! -f "$keeper" ] || [ "$REPO_DIR/scripts/desktop-keeper.c" -nt "$keeper" ]; then
        mkdir -p "$(dirname "$keeper")"
        i686-w64-mingw32-gcc -O2 -s -o "$keeper" "$REPO_DIR/scripts/desktop-keeper.c"
    fi
    rm -f "$state/desktop.ready"
    setsid wine "$keeper" "Z:$state/desktop.ready" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 300); do
        [ -f "$state/desktop.ready" ] && break
        sleep 0.1
    done
    if [ ! -f "$state/desktop.ready" ]; then
        echo "The Wine desktop of session $session did not start" >&2
        exit 1
    fi
}

stop_session() {
    local state
    state=$(state_dir "$1")
    WINEPREFIX=$(prefix_of "$1") wineserver -k >/dev/null 2>&1 || true
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid"
    fi
}

case ${1:-} in
start)
    mkdir -p "$BUILD_DIR"
    printf 'pcm.!default { type null }\n' > "$ALSA_CONFIG_PATH"
    start_session 1
    start_session 2
    ;;
stop)
    "$REPO_DIR/scripts/wine-desktop-session.sh" stop
    stop_session 2
    stop_session 1
    ;;
display)
    cat "$(state_dir "${2:-1}")/display"
    ;;
prefix)
    prefix_of "${2:-1}"
    ;;
running)
    is_running 1 && is_running 2
    ;;
*)
    echo "usage: wine-session.sh start|stop|running|display [2]|prefix [2]" >&2
    exit 2
    ;;
esac
