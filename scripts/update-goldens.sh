#!/usr/bin/env bash
# Remakes golden pictures: runs the tests (those that REGEX names, as ctest -R does, else all) in
# the mode where a picture compared with its golden becomes that golden (VESKAROND_UPDATE_GOLDENS,
# src/TestSupport/TestPicture.h), then lays out every golden that changed on a contact sheet in
# build/golden-review: the old picture, the new one and their difference, and lists them.
#   update-goldens.sh [REGEX]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

review=$BUILD_DIR/golden-review
rm -rf "$review"
mkdir -p "$review/old"
cd "$REPO_DIR"
goldens() { git ls-files -co --exclude-standard -- '*/tests/data/*.png' '*/tests/data/*.jpg'; }
goldens | while IFS= read -r golden; do
    mkdir -p "$review/old/$(dirname "$golden")"
    cp -p "$golden" "$review/old/$golden"
done

status=0
VESKAROND_UPDATE_GOLDENS=1 "$REPO_DIR/scripts/run-tests.sh" ${1:+-R "$1"} || status=$?

# One row per changed golden: old, new, and the difference of each channel made four times as
# bright, with the pixels where some channel moved by more than 24 (the player's tolerance).
changed=()
montage_args=()
while IFS= read -r golden; do
    old=$review/old/$golden
    if [ -f "$old" ] && cmp -s "$old" "$golden"; then
        continue
    fi
    changed+=("$golden")
    row=$review/rows/${golden//\//_}
    mkdir -p "$review/rows"
    if [ -f "$old" ]; then
        convert "$old" "$golden" -compose difference -composite -channel RGB -evaluate multiply 4 +channel \
            "${row%.*}.diff.png"
        beyond=$(convert "$old" "$golden" -compose difference -composite -channel RGB -separate \
            -evaluate-sequence max -threshold 9.4% -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo '?')
        size_old=$(identify -format '%wx%h' "$old")
        montage_args+=(-label "old: $golden ($size_old)" "$old")
    else
        convert "$golden" -fill '#404040' -colorize 100 "${row%.*}.diff.png"
        beyond="new golden"
        montage_args+=(-label "old: none" "${row%.*}.diff.png")
    fi
    montage_args+=(-label "new: $(identify -format '%wx%h' "$golden")" "$golden")
    montage_args+=(-label "difference x4: $beyond pixels beyond 24" "${row%.*}.diff.png")
    echo "  $golden: $beyond pixels beyond 24"
done < <(goldens)

if [ ${#changed[@]} -eq 0 ]; then
    echo "No golden picture changed."
else
    # Eight goldens a sheet (nine arguments each: a label and a file for each of the three), each
    # picture at most 480 pixels wide or high.
    page=0
    for ((first = 0; first < ${#montage_args[@]}; first += 72)); do
        page=$((page + 1))
        montage "${montage_args[@]:first:72}" -tile 3x -geometry '480x480>+6+6' -background '#202020' \
            -fill white -pointsize 14 "$review/contact-sheet-$page.png"
    done
    echo "${#changed[@]} golden pictures changed; contact sheets (old, new, difference):"
    ls "$review"/contact-sheet-*.png
    echo "Keep them with git add, or put the old ones back with git checkout -- <file>."
fi
exit "$status"
