#!/usr/bin/env bash
# Sets the machine up (as root), builds everything and runs the scene player
# in a window under Wine. Arguments go to the player (/TESTINGMODE=..., /w).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

if [ "$(id -u)" -eq 0 ]; then
    "$REPO_DIR/scripts/setup-machine.sh"
fi
"$REPO_DIR/scripts/build.sh"

player="$BUILD_DIR/player/Veskarond 3D Screensaver.exe"
if [ ! -f "$player" ]; then
    echo "Everything is built, but the scene player is not there yet: it comes with the"
    echo "scene application. Run scripts/run-tests.sh to run the engine's tests."
    exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
    "$REPO_DIR/scripts/wine-session.sh" start
    trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
    export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
fi
cd "$(dirname "$player")"
wine "$player" "$@"
