#!/usr/bin/env bash
# Figures of the unit scene: how long the unit generator takes from the unpacked sources, what
# "Units.sss" holds and how large it is, and what the conversion measured of every figure (its
# scale and height, the speed its walk carries it at clip speed 1, the clip fits, the hoof beats,
# the wheel's radius). Writes pictures of every figure walking, standing and talking into the given
# folder (default build/units-preview) so they can be looked at.
# Usage: bench-units.sh [preview folder]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
preview=${1:-$BUILD_DIR/units-preview}
manifest=$REPO_DIR/resources/content/Sources.tsv

"$REPO_DIR/scripts/build-content.sh" >/dev/null
# The folder the content build unpacked this manifest's members into.
sources=$("$REPO_DIR/scripts/build-content.sh" --sources-only | tail -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$REPO_DIR/tools/scenegen" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" -j"${JOBS:-4}" --target scenegen scenepack >/dev/null
mkdir -p "$work/out" "$preview"
best=
for run in 1 2 3; do
    start=$(date +%s.%N)
    "$work/build/scenegen" --manifest "$manifest" --sources "$sources" --out "$work/out" --units-only 1
    end=$(date +%s.%N)
    best=$(awk -v a="$start" -v b="$end" -v best="$best" 'BEGIN { t = b - a; print (best == "" || t < best) ? t : best }')
done
printf 'unit generation (best of 3): %.2f s\n' "$best"
echo "unit scene (Units.sss, $(stat -c %s "$work/out/Units.sss") bytes):"
"$work/build/scenepack" info "$work/out/Units.sss" | sed 's/^/  /'
echo "figures:"
sed 's/^/  /' "$work/out/Units.txt"
"$work/build/scenegen" --manifest "$manifest" --sources "$sources" --out "$work/out" --units-only 1 \
    --unit-preview "$preview"
echo "previews in $preview"
