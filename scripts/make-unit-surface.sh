#!/usr/bin/env bash
# Remakes resources/UnitSurface.bin, the units' walking net that the player ships, from the main
# pack of the content build: tools/unitsurfacegen loads "Unit_walk01" as the player does and
# writes the net (200 x 300 cells). Run it when the walking surface changes; the player's
# surface test (VeskarondApp_UnitSurfaceTest) fails until the shipped net matches again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$REPO_DIR/scripts/build.sh" --target unitsurfacegen content
"$REPO_DIR/scripts/wine-session.sh" running || {
    "$REPO_DIR/scripts/wine-session.sh" start
    trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
}
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
out="$BUILD_DIR/unitsurface/UnitSurface.bin"
mkdir -p "$(dirname "$out")"
WINEDEBUG=-all wine "$BUILD_DIR/tools/unitsurfacegen/unitsurfacegen.exe" "$(winepath -w "$BUILD_DIR/content/")" "$(winepath -w "$out")"
cp "$out" "$REPO_DIR/resources/UnitSurface.bin"
echo "Wrote $REPO_DIR/resources/UnitSurface.bin ($(stat -c %s "$REPO_DIR/resources/UnitSurface.bin") bytes)"
