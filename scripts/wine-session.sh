#!/usr/bin/env bash
# start: a persistent wineserver for the build's prefix, warmed up with stdio of
# its own (Wine's service processes would otherwise hold ctest's or ninja's
# pipes open), and an Xvfb display for Direct3D. stop: ends both.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
state=$BUILD_DIR/wine-session

case ${1:-} in
start)
    mkdir -p "$state"
    if [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
        exit 0
    fi
    printf 'pcm.!default { type null }\n' > "$ALSA_CONFIG_PATH"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Making the Wine prefix $WINEPREFIX" >&2
        WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 </dev/null
        wineserver -w
    fi
    display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    setsid Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    echo ":$display" >"$state/display"
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$display" ] && break
        sleep 0.1
    done
    export DISPLAY=:$display
    wineserver -p >/dev/null 2>&1 </dev/null
    wine cmd /c exit >/dev/null 2>&1 </dev/null
    ;;
stop)
    wineserver -k >/dev/null 2>&1 || true
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid"
    fi
    ;;
display)
    cat "$state/display"
    ;;
running)
    [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null
    ;;
*)
    echo "usage: wine-session.sh start|stop|running|display" >&2
    exit 2
    ;;
esac
