#!/usr/bin/env bash
# Figures of the scene sounds: how long making them takes from the unpacked sources (the tool's
# build apart), what each sound holds as the player decodes it (channels, rate, length, decoded
# bytes, loading steps, levels, joins), the decoded total against the loading bar's share, and
# what the program carries of them (the Ogg bytes).
# Usage: bench-sounds.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
jobs=${JOBS:-4}

sources=$("$REPO_DIR/scripts/build-content.sh" --sources-only | tail -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$REPO_DIR/tools/scenesounds" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" -j"$jobs" >/dev/null
start=$(date +%s.%N)
"$REPO_DIR/tools/scenesounds/make-sounds.sh" --sources "$sources" --tool "$work/build/scenesounds" \
    --out "$work/out" --jobs "$jobs"
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" -v j="$jobs" 'BEGIN { printf "making the sounds: %.1f s with %d jobs\n", b - a, j }'
grep -v '^#' "$work/out/sounds.info"
grep '^# Loading steps' "$work/out/sounds.info" | sed 's/^# //'
awk '!/^#/ && $1 != "orlenne_3.ogg" { bytes += $8 } END { printf "decoded PCM of the 30 sounds: %d bytes (%.1f MB)\n", bytes, bytes / 1048576 }' \
    "$work/out/sounds.info"
echo "carried in the program: $(cat "$work/out"/*.ogg | wc -c) bytes of Ogg Vorbis, the music $(stat -c %s "$work/out/orlenne_3.ogg")"
