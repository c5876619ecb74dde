#!/usr/bin/env bash
# start: a persistent wineserver for the build's prefix, warmed up with stdio of
# its own (Wine's service processes and its desktop process would otherwise hold
# ctest's or ninja's pipes open), and an Xvfb display for Direct3D. stop: ends both.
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
    # Xvfb picks a free display itself, so several build folders can run at once.
    rm -f "$state/display"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        </dev/null >"$state/xvfb.log" 2>&1 3>"$state/display.fd" &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$state/display.fd" ] && break
        sleep 0.1
    done
    display=$(tr -dc '0-9' <"$state/display.fd")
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
    # The desktop process for the whole session, with stdio of its own (desktop-keeper.c).
    keeper=$state/desktop-keeper.exe
    if [ ! -f "$keeper" ] || [ "$REPO_DIR/scripts/desktop-keeper.c" -nt "$keeper" ]; then
        i686-w64-mingw32-gcc -O2 -s -o "$keeper" "$REPO_DIR/scripts/desktop-keeper.c"
    fi
    rm -f "$state/desktop.ready"
    setsid wine "$keeper" "Z:$state/desktop.ready" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 100); do
        [ -f "$state/desktop.ready" ] && break
        sleep 0.1
    done
    if [ ! -f "$state/desktop.ready" ]; then
        echo "The Wine desktop did not start" >&2
        exit 1
    fi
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
