#!/usr/bin/env bash
# Sets the machine up (as root), builds everything and runs every test under
# Wine on a display of its own. Extra arguments go to ctest (-R LogTest ...).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

if [ "$(id -u)" -eq 0 ]; then
    "$REPO_DIR/scripts/setup-machine.sh"
fi
"$REPO_DIR/scripts/wine-session.sh" start
trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
"$REPO_DIR/scripts/build.sh"
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cd "$BUILD_DIR"
ctest -j"${JOBS:-$(nproc)}" --output-on-failure "$@"
