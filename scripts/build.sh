#!/usr/bin/env bash
# Builds everything: dependencies (cached), the Wine prefix (kept in the build
# folder), then the programs, tools and tests. Run scripts/setup-machine.sh
# first on a new machine (scripts/run-tests.sh and run-player.sh do).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

deps_prefix=$("$REPO_DIR/scripts/build-deps.sh" | tail -n 1)
mkdir -p "$BUILD_DIR"

if [ ! -f "$BUILD_DIR/build.ninja" ] || ! grep -q "DEPS_PREFIX:PATH=$deps_prefix\$" "$BUILD_DIR/CMakeCache.txt"; then
    cmake -S "$REPO_DIR" -B "$BUILD_DIR" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$REPO_DIR/cmake/mingw32.cmake" \
        -DDEPS_PREFIX:PATH="$deps_prefix" -DCMAKE_BUILD_TYPE=Release
fi

# Tools run through Wine during the build: keep a warm server with its own stdio (the first
# session is enough).
if ! "$REPO_DIR/scripts/wine-session.sh" running 1; then
    "$REPO_DIR/scripts/wine-session.sh" start 1
    trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
fi
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" "$@"
