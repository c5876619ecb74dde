#!/usr/bin/env bash
# Figures of the streamed music under Wine: how full the decode thread keeps an Ogg track's
# ring, what decoding costs per second of sound, and the cost of one RunMusicCommands.
# Usage: bench-music.sh (after scripts/build.sh or run-tests.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cmake --build "$BUILD_DIR" -j"${JOBS:-4}" --target MusicBench >/dev/null
if ! "$REPO_DIR/scripts/wine-session.sh" running; then
    "$REPO_DIR/scripts/wine-session.sh" start
    trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
fi
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cd "$BUILD_DIR/sound"
wine ./MusicBench.exe 2>/dev/null
