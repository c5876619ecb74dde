#!/usr/bin/env bash
# Prints how long a warm test run takes (the goal: within 2 minutes, scripts/run-tests.sh
# included) and the test programs that take longest. Run after one scripts/run-tests.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$REPO_DIR/scripts/wine-session.sh" start
trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
"$REPO_DIR/scripts/build.sh" >/dev/null
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cd "$BUILD_DIR"
log=$(mktemp)
start=$(date +%s.%N)
ctest -j"${JOBS:-$(nproc)}" --resource-spec-file "$("$REPO_DIR/scripts/wine-session.sh" resources)" >"$log" 2>&1 ||
    true
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "ctest -j'"${JOBS:-$(nproc)}"': %.1f s wall\n", e - s }'
grep -E 'tests passed|tests failed' "$log" || true
echo "slowest test programs:"
grep -E ' (Passed|Failed|\*\*\*)' "$log" | awk '{ for (i = 1; i <= NF; i++) if ($i == "sec") print $(i-1), $4 }' |
    sort -rn | head -8 | awk '{ printf "  %7.2f s  %s\n", $1, $2 }'
rm -f "$log"
