#!/usr/bin/env bash
# Frame costs of materials with the shipped effects and of the effect choice on
# this machine's Direct3D under Wine: builds the benchmark and prints its medians.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$REPO_DIR/scripts/wine-session.sh" start
trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
"$REPO_DIR/scripts/build.sh" --target MaterialBench
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cd "$BUILD_DIR"
wine src/Graphics/MaterialBench.exe | tr -d '\r'
