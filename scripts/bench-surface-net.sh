#!/usr/bin/env bash
# Costs of the unit net's nearest-node query on this machine under Wine: on a net without nodes
# over the largest grid a surface file may declare, on that grid with one node, and on a net of
# the shipped file's size. Builds the benchmark and prints its medians.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$REPO_DIR/scripts/wine-session.sh" start
trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
"$REPO_DIR/scripts/build.sh" --target SurfaceNetBench
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cd "$BUILD_DIR"
wine units/SurfaceNetBench.exe | tr -d '\r'
