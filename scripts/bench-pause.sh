#!/usr/bin/env bash
# Figures of the animated wallpaper's pause: what the whole Wine process tree of the session
# (the player, wineserver and Wine's own service processes) costs over 20 s of the pause that a
# starting screen saver asks for after 100 frames, with the wallpaper's sounds muted (its default)
# and playing; which threads woke while paused and how often; what came back with the resume;
# and the same 20 s of the Wine session without the player, for comparison. All from /proc.
# It prints the figures and judges nothing.
# Usage: bench-pause.sh [muted|sounds ...]   (default: both)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(muted sounds)
measure_seconds=20

"$REPO_DIR/scripts/build.sh" >/dev/null
bench="$BUILD_DIR/player/PauseBench.exe"
started=
if [ -z "${DISPLAY:-}" ]; then
    "$REPO_DIR/scripts/wine-session.sh" start
    started=1
    export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"; if [ -n "$started" ]; then "$REPO_DIR/scripts/wine-session.sh" stop; fi' EXIT
cp "$BUILD_DIR/player/Background.bmp" "$work/" 2>/dev/null || true

# The Wine processes of this prefix.
wine_processes() {
    local env pid
    for env in /proc/[0-9]*/environ; do
        pid=${env#/proc/}
        pid=${pid%/environ}
        { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
        case $(readlink "/proc/$pid/exe" 2>/dev/null) in *wine*) echo "$pid" ;; esac
    done
}

# sample PID...: one line per thread of the processes (bash's own reads: no process started):
# pid tid ticks voluntary-switches involuntary-switches process-name thread-name
sample() {
    local pid t stat rest name thread key value voluntary involuntary
    for pid in "$@"; do
        read -r name <"/proc/$pid/comm" 2>/dev/null || continue
        for t in /proc/$pid/task/*; do
            read -r stat <"$t/stat" 2>/dev/null || continue
            read -r thread <"$t/comm" 2>/dev/null || continue
            voluntary=0
            involuntary=0
            while read -r key value; do
                case $key in
                voluntary_ctxt_switches:) voluntary=$value ;;
                nonvoluntary_ctxt_switches:) involuntary=$value ;;
                esac
            done <"$t/status"
            rest=${stat##*) }
            # shellcheck disable=SC2086
            set -- $rest
            echo "$pid ${t##*/} $((${12} + ${13})) $voluntary $involuntary ${name// /_} ${thread// /_}"
        done
    done
}

# measure NAME: the figures of the next measure_seconds, from the processes as they are now.
measure() {
    local pids start end
    pids=$(wine_processes)
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    sample $pids >"$work/$1-before"
    sleep "$measure_seconds"
    end=$(date +%s.%N)
    # shellcheck disable=SC2086
    sample $pids >"$work/$1-after"
    figures "$work/$1-before" "$work/$1-after" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')"
}

# figures BEFORE AFTER SECONDS: the total, each process, and the threads that woke.
figures() {
    awk -v secs="$3" -v hz="$(getconf CLK_TCK)" '
    NR == FNR { ticks[$1 " " $2] = $3; wakes[$1 " " $2] = $4 + $5; next }
    {
        key = $1 " " $2
        dt = $3 - ticks[key]; dw = $4 + $5 - wakes[key]
        total += dt; process[$6] += dt
        if (dw / secs >= 0.5 || 100 * dt / hz / secs >= 0.05)
            threads[++n] = sprintf("    %-16s %-16s %7.1f switches/s %6.2f %% of a core", $6, $7, dw / secs, 100 * dt / hz / secs)
    }
    END {
        printf "  paused: %.2f %% of a core (the Wine process tree over %.1f s)\n", 100 * total / hz / secs, secs
        for (p in process) printf "    process %-16s %6.2f %% of a core\n", p, 100 * process[p] / hz / secs
        print "  threads that woke (context switches a second; every call into wineserver is one):"
        for (i = 1; i <= n; ++i) print threads[i]
    }' "$1" "$2"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "the Wine session without the player:"
measure idle | sed 's/  paused:/  idle:/'

for mode in "${modes[@]}"; do
    echo "wallpaper, $mode:"
    arg=
    [ "$mode" = sounds ] && arg=sounds
    # Read line by line as it comes (a filter between would hold the lines back).
    (cd "$work" && exec wine "$bench" $arg 2>/dev/null) | while IFS= read -r line; do
        line=${line%$'\r'}
        echo "  $line"
        case $line in
        "paused after"*)
            # Threads that end with the pause have ended before the measuring starts; the
            # bench stays paused for 32 s.
            sleep 2
            measure "$mode"
            ;;
        esac
    done
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
done
