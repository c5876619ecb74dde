#!/usr/bin/env bash
# Figures of the scene player at 1024 x 768 on this machine: the time from start to the first
# scene frame, the median and 95th-percentile frame cost with the frame limiter out of the way,
# the draw calls per frame and the peak private memory after 300 frames. Goals on the software
# renderer: first frame within 3 s, a median frame within 40 ms (the 25 fps cap), memory within
# 256 MB. It prints the figures and judges nothing.
# Usage: bench-player.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$REPO_DIR/scripts/build.sh" >/dev/null
bench="$BUILD_DIR/player/PlayerBench.exe"
started=
if [ -z "${DISPLAY:-}" ]; then
    "$REPO_DIR/scripts/wine-session.sh" start
    started=1
    export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"; if [ -n "$started" ]; then "$REPO_DIR/scripts/wine-session.sh" stop; fi' EXIT
cp "$BUILD_DIR/player/Background.bmp" "$work/" 2>/dev/null || true
cd "$work"
wine "$bench" | tr -d '\r'
