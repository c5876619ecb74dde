#!/usr/bin/env bash
# Builds everything: dependencies (cached), the Wine prefix (kept in the build
# folder), then the programs, tools and tests. Run scripts/setup-machine.sh
# first on a new machine (scripts/run-tests.sh and run-player.sh do).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

mkdir -p "$BUILD_DIR"
# build-deps.sh asks apt for the source packages each time (about 20 s); its answer holds while
# what it depends on does: the script, the source index, the cached sources and the compiler.
deps_inputs() {
    {
        cat "$REPO_DIR/scripts/build-deps.sh"
        stat -c '%n %Y %s' /var/lib/apt/lists/*Sources* 2>/dev/null || true
        ls "${VESKAROND_CACHE:-/var/cache/veskarond}/src" 2>/dev/null || true
        i686-w64-mingw32-g++-posix --version | head -n 1
    } | sha256sum | cut -c1-16
}
deps_memo=$BUILD_DIR/deps-prefix.memo
deps_prefix=
if [ -f "$deps_memo" ] && read -r inputs prefix <"$deps_memo" && [ "$inputs" = "$(deps_inputs)" ] &&
    [ -f "$prefix/.complete" ]; then
    deps_prefix=$prefix
    touch "$deps_prefix/.used"
else
    deps_prefix=$("$REPO_DIR/scripts/build-deps.sh" | tail -n 1)
    echo "$(deps_inputs) $deps_prefix" >"$deps_memo"
fi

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
