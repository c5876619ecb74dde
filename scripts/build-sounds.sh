#!/usr/bin/env bash
# Builds the scene's sounds and music once into a cache folder outside the clone, like the scene
# data: takes the source members that scripts/build-content.sh fetched (the one download of the
# packages of resources/content/Sources.tsv), builds tools/scenesounds for the host and runs
# tools/scenesounds/make-sounds.sh, which makes, checks and describes every sound (sounds.info).
# The folder's name is a key over the manifest, the tool, its recipe and tunes, this script and the
# versions of the sound tools, so an unchanged input costs a hash.
# Usage: build-sounds.sh [--link <path>]   (makes <path> a folder of links to its files)
# Prints the sound folder as its last line.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/cache-folder.sh"
repo=$(cd "$here/.." && pwd)
cache_root=${VESKAROND_CACHE:-/var/cache/veskarond}
jobs=${JOBS:-$(nproc)}
manifest=$repo/resources/content/Sources.tsv
tool=$repo/tools/scenesounds
link=
if [ "${1:-}" = "--link" ]; then
    link=$2
fi
mkdir -p "$cache_root"

for program in sox oggenc fluidsynth abc2midi pkg-config; do
    command -v "$program" >/dev/null || {
        echo "build-sounds.sh: $program is missing (scripts/setup-machine.sh installs it)" >&2; exit 1; }
done

key=$( {
    cat "${BASH_SOURCE[0]}" "$manifest"
    find "$tool" -type f -not -path '*/tests/*' -print0 | sort -z | xargs -0 cat
    g++ --version | head -n 1
    sox --version 2>&1 | head -n 1
    oggenc --version 2>&1 | head -n 1
    fluidsynth --version 2>&1 | head -n 1
    abc2midi -ver 2>&1 | head -n 1
    pkg-config --modversion vorbisfile
} | sha256sum | cut -c1-16)
sounds=$cache_root/content-sounds-$key

finish() {
    if [ -n "$link" ]; then link_cache_folder "$sounds" "$link"; fi
    echo "$sounds"
}

if cache_complete "$sounds"; then
    finish
    exit 0
fi

exec 8>"$cache_root/.content-sounds-lock"
flock 8
if cache_complete "$sounds"; then
    finish
    exit 0
fi

sources=$("$here/build-content.sh" --sources-only | tail -n 1)
echo "Making the scene sounds into $sounds" >&2
work=$cache_root/content-sounds-work-$key
rm -rf "$work" "$sounds"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cmake -S "$tool" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 || {
    cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$work/build" -j"$jobs" --target scenesounds >"$work/build.log" 2>&1 || {
    cat "$work/build.log" >&2; exit 1; }
"$tool/make-sounds.sh" --sources "$sources" --tool "$work/build/scenesounds" --out "$work/out" --jobs "$jobs"
mv "$work/out" "$sounds"
rm -rf "$work"
trap - EXIT
mark_cache_complete "$sounds"
finish
