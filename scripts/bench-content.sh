#!/usr/bin/env bash
# Figures of the scene data: how long the content build takes from its unpacked sources, and how
# many triangles each camera shot has in view (the frame budget under Wine is about 100k visible
# triangles over all passes, the water's reflection included). Writes preview pictures of every
# shot into the given folder (default build/content-preview) so they can be looked at.
# Usage: bench-content.sh [preview folder]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
preview=${1:-$BUILD_DIR/content-preview}
cache_root=${VESKAROND_CACHE:-/var/cache/veskarond}

"$REPO_DIR/scripts/build-content.sh" >/dev/null
sources=$(ls -d "$cache_root"/content-sources-* | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$REPO_DIR/tools/scenegen" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" -j"${JOBS:-4}" >/dev/null
mkdir -p "$work/out" "$preview"
start=$(date +%s.%N)
"$work/build/scenegen" --manifest "$REPO_DIR/resources/content/Sources.tsv" --sources "$sources" --out "$work/out"
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" 'BEGIN { printf "generation without previews: %.1f s\n", b - a }'
printf 'main scene: %s\n' "$(sed -n 2p "$work/out/veskarond.summary" | cut -c3-)"
echo "triangles in view per shot (middle of the shot; the water's reflection adds its own set):"
"$work/build/scenegen" --manifest "$REPO_DIR/resources/content/Sources.tsv" --sources "$sources" --out "$work/out" \
    --preview "$preview" --cameras Camera | sort -k2 -n -r
echo "previews in $preview"
