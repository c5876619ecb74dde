#!/usr/bin/env bash
# The Wine sessions of the tests that run the scene player as the desktop's wallpaper: each a
# prefix made from the build's prefix (scripts/wine-session.sh) that looks like a Windows 10
# desktop with composition on, with a wineserver and an Xvfb display of its own.
# - The prefix reports Windows 10 (the "Version" that winecfg sets) and loads the stand-in
#   dwmapi.dll of scripts/dwmapi-standin.c from its system folder (a native override): desktop
#   composition is on, and each DwmEnableComposition call is recorded (scripts/desktop-prefix.reg).
# - "desktop<N>" (1 to 9): one 640 × 480 screen, so that the player's frames cost little. Its
#   framebuffer is also the file Xvfb_screen0 (xwd) in the session's folder.
# - "screens": two screens under Xinerama (640 × 480 and 800 × 600), with Wine told to take its
#   monitors from Xinerama (its XRandR sees the first screen only).
# The test programs of a session find scripts/x11-window-picture.c, built for it, as the Windows
# path in WINDOW_PICTURE_TOOL: the picture that a Direct3D child window holds, which Wine keeps
# off the screen.
# A session starts at its first use and runs until "stop" (scripts/wine-session.sh stop ends
# these too). A session's prefix is made again when the stand-in or the registry file changes.
#   wine-desktop-session.sh run <build folder> <session> <program> [arguments...]
#   wine-desktop-session.sh start <session>
#   wine-desktop-session.sh prepare      (the prefixes of the configured tests' sessions)
#   wine-desktop-session.sh stop
#   wine-desktop-session.sh display <session> | prefix <session>
set -euo pipefail

command=${1:-}
if [ "$command" = run ]; then
    export BUILD_DIR=$2
    session=$3
    shift 3
else
    shift || true
    session=${1:-}
fi
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
source "$(dirname "${BASH_SOURCE[0]}")/xvfb-display.sh"

STANDIN=$REPO_DIR/scripts/dwmapi-standin.c
STANDIN_DEF=$REPO_DIR/scripts/dwmapi-standin.def
SETTINGS=$REPO_DIR/scripts/desktop-prefix.reg
PICTURE_SOURCE=$REPO_DIR/scripts/x11-window-picture.c

state_dir() { echo "$BUILD_DIR/wine-$1"; }
prefix_of() { echo "$BUILD_DIR/wineprefix-$1"; }
picture_tool() { echo "$(state_dir "$1")/x11-window-picture"; }

check_name() {
    case $1 in
    desktop[1-9] | screens) ;;
    *)
        echo "wine-desktop-session.sh: no session $1 (desktop1 ... desktop9, screens)" >&2
        exit 2
        ;;
    esac
}

is_running() {
    local state
    state=$(state_dir "$1")
    display_running "$state" && [ -f "$state/desktop.ready" ]
}

# The prefix: files linked from the build's prefix, the registry copied (each server writes its
# own), the stand-in written as a new file (the linked one is the build prefix's too). Its
# registry settings are imported when the session starts (import_settings).
stamp_of() {
    {
        cat "$STANDIN" "$STANDIN_DEF" "$SETTINGS"
        if [ "$1" = screens ]; then echo xinerama; fi
    } | md5sum | cut -d' ' -f1
}

# Made before the tests run (prepare): a copy taken while the build prefix's tests run would hold
# their state of the moment (a desktop switched, a saved desktop record), which the wallpaper's
# tests would meet as the user's.
make_prefix() {
    local session=$1 prefix standin
    prefix=$(prefix_of "$session")
    [ -f "$prefix/desktop-prefix.made" ] && [ "$(cat "$prefix/desktop-prefix.made")" = "$(stamp_of "$session")" ] &&
        return 0
    if [ ! -f "$BUILD_DIR/wineprefix/system.reg" ]; then
        echo "wine-desktop-session.sh: no build prefix yet (scripts/wine-session.sh start)" >&2
        exit 1
    fi
    rm -rf "$prefix"
    cp -al "$BUILD_DIR/wineprefix" "$prefix"
    for registry in "$BUILD_DIR"/wineprefix/*.reg; do
        cp --remove-destination "$registry" "$prefix/"
    done
    standin=$prefix/drive_c/windows/system32/dwmapi.dll
    rm -f "$standin"
    i686-w64-mingw32-gcc -O2 -s -shared -nostdlib -e _DllMain@12 -o "$standin" "$STANDIN" "$STANDIN_DEF" \
        -lkernel32 -ladvapi32
    stamp_of "$session" >"$prefix/desktop-prefix.made"
}

# Once for a new prefix, in a wineserver of its own before the session's desktop starts (regedit
# /S says nothing where reg would).
import_settings() {
    local session=$1 prefix
    prefix=$(prefix_of "$session")
    [ -f "$prefix/desktop-prefix.stamp" ] && return 0
    wine regedit /S "Z:$SETTINGS" >/dev/null 2>&1 </dev/null
    if [ "$session" = screens ]; then
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"UseXRandR"="N"\n' >"$prefix/screens.reg"
        wine regedit /S "Z:$prefix/screens.reg" >/dev/null 2>&1 </dev/null
    fi
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    stamp_of "$session" >"$prefix/desktop-prefix.stamp"
}

start_session() {
    local session=$1 state prefix display attempt screens=(-screen 0 640x480x24)
    state=$(state_dir "$session")
    prefix=$(prefix_of "$session")
    mkdir -p "$state"
    is_running "$session" && return 0
    make_prefix "$session"
    [ "$session" = screens ] && screens=(+xinerama -screen 0 640x480x24 -screen 1 800x600x24)
    start_display "$state" "${screens[@]}" -fbdir "$state" || exit 1
    display=$(tr -dc '0-9' <"$state/display")
    export WINEPREFIX=$prefix DISPLAY=:$display
    import_settings "$session"
    wineserver -p >/dev/null 2>&1 </dev/null
    wine cmd /c exit >/dev/null 2>&1 </dev/null
    rm -f "$state/desktop.ready"
    setsid wine "$BUILD_DIR/wine-session/desktop-keeper.exe" "Z:$state/desktop.ready" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 300); do
        [ -f "$state/desktop.ready" ] && return 0
        sleep 0.1
    done
    echo "The Wine desktop of $session did not start" >&2
    exit 1
}

stop_session() {
    local state
    state=$(state_dir "$1")
    WINEPREFIX=$(prefix_of "$1") wineserver -k >/dev/null 2>&1 || true
    stop_display "$state"
    rm -f "$state/desktop.ready"
}

build_picture_tool() {
    local tool
    tool=$(picture_tool "$1")
    [ "$tool" -nt "$PICTURE_SOURCE" ] && return 0
    gcc -O2 -o "$tool.new" "$PICTURE_SOURCE" -lX11
    mv "$tool.new" "$tool"
}

# One start at a time per session: the tests of one ctest run may ask for it together. The lock
# is not handed down to the session's processes (-o), which outlive the start.
locked_start() {
    mkdir -p "$(state_dir "$1")"
    is_running "$1" || flock -o "$(state_dir "$1")/start.lock" "${BASH_SOURCE[0]}" start-unlocked "$1"
}

case $command in
run)
    check_name "$session"
    locked_start "$session"
    tool=$(picture_tool "$session")
    [ "$tool" -nt "$PICTURE_SOURCE" ] || flock "$(state_dir "$session")/start.lock" "${BASH_SOURCE[0]}" build-tool "$session"
    export WINDOW_PICTURE_TOOL="Z:${tool//\//\\}"
    export WINEPREFIX=$(prefix_of "$session")
    export DISPLAY=$(cat "$(state_dir "$session")/display")
    export WINEDEBUG=-all
    # At the test programs' lower priority and renderer threads (scripts/wine-run.sh says why).
    export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
    exec nice -n "${ENGINE_TEST_NICE:-10}" /usr/bin/wine "$@"
    ;;
start)
    check_name "$session"
    locked_start "$session"
    ;;
prepare)
    # The prefixes of the sessions that the configured tests use (cmake/DesktopSessions.cmake).
    export BUILD_DIR
    if [ -f "$BUILD_DIR/wine-desktop-sessions.txt" ]; then
        for session in $(sort -u "$BUILD_DIR/wine-desktop-sessions.txt"); do
            check_name "$session"
            mkdir -p "$(state_dir "$session")"
            is_running "$session" ||
                flock "$(state_dir "$session")/start.lock" "${BASH_SOURCE[0]}" prepare-unlocked "$session"
        done
    fi
    ;;
prepare-unlocked)
    check_name "$session"
    make_prefix "$session"
    ;;
start-unlocked)
    check_name "$session"
    start_session "$session"
    ;;
build-tool)
    check_name "$session"
    build_picture_tool "$session"
    ;;
stop)
    for state in "$BUILD_DIR"/wine-desktop[1-9] "$BUILD_DIR"/wine-screens; do
        if [ -d "$state" ]; then stop_session "${state##*/wine-}" & fi
    done
    wait
    ;;
display)
    check_name "$session"
    cat "$(state_dir "$session")/display"
    ;;
prefix)
    check_name "$session"
    prefix_of "$session"
    ;;
*)
    echo "usage: wine-desktop-session.sh run <build> <session> <program> [args...]|start <session>|stop|display <session>|prefix <session>" >&2
    exit 2
    ;;
esac
