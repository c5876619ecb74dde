#!/usr/bin/env bash
# Sets the machine up (as root), builds everything and runs every test under
# Wine in the build folder's Wine sessions, each with a display of its own
# (scripts/wine-session.sh). Extra arguments go to ctest (-R LogTest ...).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

if [ "$(id -u)" -eq 0 ]; then
    "$REPO_DIR/scripts/setup-machine.sh"
fi
"$REPO_DIR/scripts/wine-session.sh" start
trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
"$REPO_DIR/scripts/build.sh"
"$REPO_DIR/scripts/wine-desktop-session.sh" prepare
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cd "$BUILD_DIR"
# The sessions of the pool are ctest's resource "wine_sessions" (engine_test_session OWN).
ctest -j"${JOBS:-$(nproc)}" --resource-spec-file "$("$REPO_DIR/scripts/wine-session.sh" resources)" \
    --output-on-failure "$@"
