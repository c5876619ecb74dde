#!/usr/bin/env bash
# Prints how long a warm test run takes (the goal: within 2 minutes, scripts/run-tests.sh
# included), the load average around it, the chains of programs that wait on one another (each
# lock of a Wine session, and the pool of sessions of their own) with their summed times, and
# the test programs that take longest. Run after one scripts/run-tests.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s.%N)
"$REPO_DIR/scripts/wine-session.sh" start
trap '"$REPO_DIR/scripts/wine-session.sh" stop' EXIT
"$REPO_DIR/scripts/build.sh" >/dev/null
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
cd "$BUILD_DIR"
log=$(mktemp)
tests=$(mktemp)
trap 'rm -f "$log" "$tests"; "$REPO_DIR/scripts/wine-session.sh" stop' EXIT
ctest_start=$(date +%s.%N)
ctest -j"${JOBS:-$(nproc)}" --resource-spec-file "$("$REPO_DIR/scripts/wine-session.sh" resources)" >"$log" 2>&1 ||
    true
end=$(date +%s.%N)
awk -v s="$start" -v c="$ctest_start" -v e="$end" 'BEGIN {
    printf "whole run: %.1f s (sessions and build check %.1f s, ctest -j'"${JOBS:-$(nproc)}"' %.1f s)\n", e - s, c - s, e - c }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -E 'tests passed|tests failed' "$log" || true
ctest --show-only=json-v1 >"$tests"
"${PYTHON3:-python3}" - "$log" "$tests" <<'EOF'
import collections, json, re, sys
seconds = {}
for line in open(sys.argv[1]):
    m = re.search(r'Test\s+#\d+: (\S+) \.*\s*(?:\S.*?)\s+([\d.]+) sec', line)
    if m:
        seconds[m.group(1)] = float(m.group(2))
chains = collections.defaultdict(list)
for test in json.load(open(sys.argv[2]))['tests']:
    properties = {p['name']: p['value'] for p in test.get('properties', [])}
    name = test['name']
    if name not in seconds:
        continue
    for lock in properties.get('RESOURCE_LOCK', []):
        chains['lock ' + lock].append(name)
    if properties.get('RESOURCE_GROUPS'):
        chains['sessions of their own (pool)'].append(name)
print("chains (programs, summed time, longest):")
for chain, names in sorted(chains.items(), key=lambda item: -sum(seconds[n] for n in item[1])):
    names.sort(key=lambda n: -seconds[n])
    print("  %-36s %2d programs %7.1f s: %s" % (chain, len(names), sum(seconds[n] for n in names),
          ", ".join("%s %.1f s" % (n, seconds[n]) for n in names[:3])))
print("slowest test programs:")
for name in sorted(seconds, key=lambda n: -seconds[n])[:8]:
    print("  %7.2f s  %s" % (seconds[name], name))
EOF
