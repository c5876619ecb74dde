#!/usr/bin/env bash
# Builds the scene data once into a cache folder outside the clone, like the dependencies:
# fetches the source packages that resources/content/Sources.tsv names with the machine's own
# package sources, checks every member against its sha256, builds the generator tools/scenegen
# (with the pack writer and the scenepack tool) for the host, runs it, and checks every pack it
# wrote with `scenepack check`. The folder's name is a key over the manifest, the generator's and
# the pack writer's sources, this script, the compiler and the texture compressor (libsquish), so
# an unchanged input costs a hash and a changed one rebuilds by itself.
# Usage: build-content.sh [--link <path>]   (makes <path> a folder of links to its files)
# Prints the content folder as its last line.
#        build-content.sh --sources-only      (fetches the source members only and prints their
#                                              folder; the sound build takes them from there)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/cache-folder.sh"
repo=$(cd "$here/.." && pwd)
cache_root=${VESKAROND_CACHE:-/var/cache/veskarond}
jobs=${JOBS:-$(nproc)}
manifest=$repo/resources/content/Sources.tsv
generator=$repo/tools/scenegen
link=
if [ "${1:-}" = "--link" ]; then
    link=$2
fi
sources_only=
if [ "${1:-}" = "--sources-only" ]; then
    sources_only=1
fi
mkdir -p "$cache_root"

key=$( {
    cat "${BASH_SOURCE[0]}" "$manifest"
    find "$generator" "$repo/src/Scene/ScenePack" "$repo/tools/scenepack" -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.proto' -o -name 'CMakeLists.txt' \) \
        -not -path '*/tests/*' -print0 | sort -z | xargs -0 cat
    cat "$repo"/include/Engine/Scene/ScenePack*.h
    g++ --version | head -n 1
    dpkg-query -W -f '${Package} ${Version}\n' libsquish-dev
} | sha256sum | cut -c1-16)
# The members themselves: what they are used for (the credits' words) does not fetch them again.
sources_key=$(grep -v '^#' "$manifest" | cut -f2-5 | sha256sum | cut -c1-16)
content=$cache_root/content-$key
sources=$cache_root/content-sources-$sources_key

finish() {
    if [ -n "$link" ]; then link_cache_folder "$content" "$link"; fi
    echo "$content"
}

if [ -z "$sources_only" ] && cache_complete "$content"; then
    finish
    exit 0
fi

exec 9>"$cache_root/.content-lock"
flock 9
if [ -z "$sources_only" ] && cache_complete "$content"; then
    finish
    exit 0
fi

# Source members: unpacked once per manifest; the package archives are scratch.
if [ ! -f "$sources/.complete" ]; then
    echo "Fetching the content sources into $sources" >&2
    scratch=$cache_root/content-scratch-$$
    rm -rf "$sources" "$scratch"
    mkdir -p "$scratch" "$sources"
    trap 'rm -rf "$scratch"' EXIT
    # apt's download user must be able to write the scratch folder.
    chmod 777 "$scratch"
    grep -v '^#' "$manifest" | cut -f2,3 | sort -u | while IFS=$'\t' read -r package version; do
        (cd "$scratch" && apt-get download -q "$package=$version" >"$scratch/download.log" 2>&1) || {
            cat "$scratch/download.log" >&2; echo "apt-get download $package=$version failed" >&2; exit 1; }
        deb=$(ls "$scratch/${package}_"*.deb)
        case $package in
            0ad-data)
                # The game's files sit in one zip inside the package; only the named members are kept.
                zip_member=./usr/share/games/0ad/mods/public/public.zip
                dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$scratch" "$zip_member"
                rm -f "$deb"
                grep -v '^#' "$manifest" | awk -F'\t' -v p="$package" '$2 == p { print $4 }' >"$scratch/members"
                xargs -a "$scratch/members" -d '\n' unzip -q -o "$scratch/$zip_member" -d "$sources"
                rm -f "$scratch/$zip_member"
                ;;
            *)
                dpkg-deb -x "$deb" "$sources"
                rm -f "$deb"
                ;;
        esac
    done
    grep -v '^#' "$manifest" | awk -F'\t' '{ print $5 "  " $4 }' >"$scratch/sums"
    (cd "$sources" && sha256sum --quiet -c "$scratch/sums") || {
        echo "a content source does not match its checksum in $manifest" >&2; exit 1; }
    rm -rf "$scratch"
    trap - EXIT
    touch "$sources/.complete"
fi
if [ -n "$sources_only" ]; then
    echo "$sources"
    exit 0
fi

echo "Generating the scene data into $content" >&2
work=$cache_root/content-work-$key
rm -rf "$work" "$content"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cmake -S "$generator" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 || {
    cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$work/build" -j"$jobs" --target scenegen scenepack >"$work/build.log" 2>&1 || {
    cat "$work/build.log" >&2; exit 1; }
mkdir -p "$work/out"
"$work/build/scenegen" --manifest "$manifest" --sources "$sources" --out "$work/out" --jobs "$jobs"
# The packs parse and pass the engine's checks; what each holds is kept beside it.
"$work/build/scenepack" check "$work/out"/*.sss >&2
for pack in "$work/out"/*.sss; do
    "$work/build/scenepack" info "$pack" >"${pack%.sss}.info"
done
mv "$work/out" "$content"
rm -rf "$work"
trap - EXIT
mark_cache_complete "$content"
finish
