#!/usr/bin/env bash
# Costs of the regular expressions over outside text on this machine under Wine: compiling and
# matching the shipped patterns over a harbour's worth of names, and how long a pattern that
# would backtrack without end takes to give up. Builds the benchmark and prints its medians.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$REPO_DIR/scripts/wine-session.sh" start
trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
"$REPO_DIR/scripts/build.sh" --target RegexBench
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cd "$BUILD_DIR"
wine src/Utils/RegexBench.exe --backtracking | tr -d '\r'
