#!/usr/bin/env bash
# Frame costs of the blur, the glow, the texture mixer and of map texture loading on
# this machine's Direct3D under Wine: builds the benchmark and prints its medians.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$REPO_DIR/scripts/wine-session.sh" start
trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
"$REPO_DIR/scripts/build.sh" --target ImagePassesBench
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cd "$BUILD_DIR"
wine src/Graphics/ImagePassesBench.exe | tr -d '\r'
