#!/usr/bin/env bash
# Figures of the scene data: how long the content build takes from its unpacked sources (the light
# maps' bake among it), what the main pack holds, and how many triangles each camera shot has in
# view and in the water's reflection (the frame budget under Wine is about 100k visible triangles
# over all passes). Writes preview pictures of every shot into the given folder (default
# build/content-preview) so they can be looked at.
# Usage: bench-content.sh [preview folder]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
preview=${1:-$BUILD_DIR/content-preview}
jobs=${JOBS:-4}

"$REPO_DIR/scripts/build-content.sh" >/dev/null
sources=$("$REPO_DIR/scripts/build-content.sh" --sources-only | tail -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$REPO_DIR/tools/scenegen" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" -j"$jobs" >/dev/null
mkdir -p "$work/out" "$preview"
start=$(date +%s.%N)
"$work/build/scenegen" --manifest "$REPO_DIR/resources/content/Sources.tsv" --sources "$sources" --out "$work/out" \
    --jobs "$jobs"
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" -v j="$jobs" 'BEGIN { printf "generation without previews: %.1f s with %d threads\n", b - a, j }'
echo "main scene (veskarond.sss, $(stat -c %s "$work/out/veskarond.sss") bytes):"
"$work/build/scenepack" info "$work/out/veskarond.sss" | sed 's/^/  /'
echo "triangles per shot at its middle, most first:"
"$work/build/scenegen" --manifest "$REPO_DIR/resources/content/Sources.tsv" --sources "$sources" --out "$work/out" \
    --jobs "$jobs" --preview "$preview" --cameras Camera 2>/dev/null | sort -k7 -n -r
echo "previews in $preview"
