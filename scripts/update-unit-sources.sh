#!/usr/bin/env bash
# Brings the unit figures' rows of resources/content/Sources.tsv up to date with what the unit
# generator reads: fetches the source package once into a scratch folder, unpacks the parts of it
# the figures come from, runs scenegen on them with --units-only and --list-members, and rewrites
# the manifest's unit rows (ids "unit:...") with every member read, its sha256, licence and use.
# Run it after changing the cast in tools/scenegen/Units.cpp; then rebuild (the content build
# fetches the new members) and regenerate resources/content/Credits.txt.
# Usage: update-unit-sources.sh [scratch folder]   (default: a temporary folder, removed after)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
manifest=$repo/resources/content/Sources.tsv
package=0ad-data
version=0.0.26-1
licence='CC-BY-SA 3.0, https://creativecommons.org/licenses/by-sa/3.0/'
author='Wildfire Games, https://www.wildfiregames.com/ (0 A.D.)'

scratch=${1:-}
if [ -z "$scratch" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
fi
mkdir -p "$scratch"
chmod 777 "$scratch"
zip=$scratch/usr/share/games/0ad/mods/public/public.zip
if [ ! -f "$scratch/art/.complete" ]; then
    (cd "$scratch" && apt-get download -q "$package=$version" >/dev/null)
    dpkg-deb --fsys-tarfile "$scratch/${package}_"*.deb | tar -x -C "$scratch" ./usr/share/games/0ad/mods/public/public.zip
    rm -f "$scratch/${package}_"*.deb
    unzip -q -o "$zip" 'art/actors/*' 'art/variants/*' 'art/skeletons/*' 'art/meshes/*' 'art/animation/*' \
        'art/textures/skins/*' 'art/textures/skies/*' -d "$scratch"
    rm -f "$zip"
    touch "$scratch/art/.complete"
fi

build=$scratch/scenegen-build
cmake -S "$repo/tools/scenegen" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target scenegen >/dev/null
mkdir -p "$scratch/out"
"$build/scenegen" --manifest "$manifest" --sources "$scratch" --out "$scratch/out" --units-only 1 \
    --list-members "$scratch/members" >&2

use_of() {
    case $1 in
        art/actors/*) echo "actor description (XML), read for a unit figure's mesh, textures and props" ;;
        art/variants/*) echo "variant description (XML), read with the unit figures' actors" ;;
        art/skeletons/*) echo "skeleton (XML): the bone names and hierarchy of unit figures" ;;
        art/meshes/*) echo "mesh (PMD) of a unit figure or its prop, converted into the skinned meshes of the unit scene: scaled, turned to z up, props merged onto their bones" ;;
        art/animation/*) echo "animation clip (PSA), retimed onto the unit figures' time lines" ;;
        art/textures/*) echo "texture of a unit figure, decoded from DXT, team colour tinted in period colours, packed into the figure's atlas and re-encoded as DXT1 with its mip chain" ;;
        *) echo "unit figure data" ;;
    esac
}

# Every row but the unit rows, then a unit row for each member read that no other row lists.
others=$(grep -v -P '^unit:' "$manifest" | cut -f4)
{
    grep -v -P '^unit:' "$manifest"
    while read -r member; do
        if grep -qxF "$member" <<<"$others"; then
            continue
        fi
        sum=$(sha256sum "$scratch/$member" | cut -c1-64)
        printf 'unit:%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${member#art/}" "$package" "$version" "$member" "$sum" \
            "$licence" "$author" "$(use_of "$member")"
    done <"$scratch/members"
} >"$scratch/manifest.new"
mv "$scratch/manifest.new" "$manifest"
echo "$(grep -c -P '^unit:' "$manifest") unit rows in $manifest" >&2
