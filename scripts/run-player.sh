#!/usr/bin/env bash
# Sets the machine up (as root), builds everything and runs the scene player under Wine.
# Arguments go to the player (/TESTINGMODE=..., /w). Where there is no display the player runs
# on a virtual one (the build folder's first Wine session, which the build uses too) in the
# testing mode ("/TESTINGMODE=5,2,4" unless arguments say otherwise) and the script says where
# the camera shots are; what the player writes to its standard output goes into a file beside them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

if [ "$(id -u)" -eq 0 ]; then
    "$REPO_DIR/scripts/setup-machine.sh"
fi

player="$BUILD_DIR/player/Veskarond 3D Screensaver.exe"
if [ -n "${DISPLAY:-}" ]; then
    "$REPO_DIR/scripts/build.sh"
    cd "$(dirname "$player")"
    exec wine "$player" "$@"
fi

"$REPO_DIR/scripts/wine-session.sh" start 1
trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
"$REPO_DIR/scripts/build.sh"
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
shots="$BUILD_DIR/player-shots"
rm -rf "$shots"
mkdir -p "$shots"
cp "$BUILD_DIR/player/Background.bmp" "$shots/" 2>/dev/null || true
cd "$shots"
if [ $# -eq 0 ]; then
    set -- /TESTINGMODE=5,2,4
fi
echo "No display: the scene player runs on a virtual display with $*"
status=0
wine "$player" "$@" >"$shots/player-output.txt" || status=$?
if ls "$shots"/*.jpg >/dev/null 2>&1; then
    echo "The camera shots are in $shots:"
    ls "$shots"/*.jpg
else
    echo "The player took no pictures (exit code $status); its log is in the Wine prefix's system folder," \
        "its output in $shots/player-output.txt."
fi
exit "$status"
