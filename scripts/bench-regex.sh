#!/usr/bin/env bash
# Costs of the regular expressions over outside text on this machine under Wine: compiling and
# matching the shipped patterns over a harbour's worth of names, how long a pattern that would
# backtrack without end takes to give up, and name lists over the names of the harbour pack the
# build makes (lines with counted repeats, alone and twenty in a list, and the shipped lists).
# Builds the benchmark and prints its medians, and the load average before and after.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$REPO_DIR/scripts/wine-session.sh" start
trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
"$REPO_DIR/scripts/build.sh" --target RegexBench content scenepack_build
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cd "$BUILD_DIR"
# The scene's object names, as the player's scene holds them.
host-tools/scenepack/scenepack dump content/veskarond.sss | sed -n 's/^    name: "\(.*\)"$/\1/p' >harbour-names.txt
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
wine src/Utils/RegexBench.exe --backtracking --harbour harbour-names.txt "$REPO_DIR/resources/UnderwaterObjects.txt" \
    "$REPO_DIR/resources/AbovewaterObjects.txt" | tr -d '\r'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
