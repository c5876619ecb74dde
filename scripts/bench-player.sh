#!/usr/bin/env bash
# Figures of the scene player at 1024 x 768, in a Wine session of its own whose screen has that
# size (the player takes the desktop's mode). Three runs of player/bench/PlayerBench.exe:
#   the screen saver: first scene frame, frame median and 95th percentile, committed private peak
#     (Windows-side, VirtualQuery), start-up phases from the player's log, draws, triangles and
#     the time of every pass; the script adds the resident peak of the Wine process (VmHWM) and
#     the CPU time per frame of each kind of thread (ours is the main thread);
#   the wallpaper, paused through its own pause path after 100 frames, with its sounds as the
#     settings leave them (off in the wallpaper), and again with its sounds and music on: the
#     share of a core the process takes over 20 s of the pause, by kind of thread, and the
#     session's wineserver beside it.
# The CPU figures come from /proc at marks the bench sets (player/bench/BenchMarks.h). It prints
# the figures and judges nothing; the goals are the issue's.
# Usage: bench-player.sh    (BENCH_PAUSE=0 leaves the wallpaper's runs out)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$REPO_DIR/scripts/build.sh" --target PlayerBench >/dev/null
bench=$BUILD_DIR/player/PlayerBench.exe
session=bench
WINE_SESSION_SCREEN=1024x768 "$REPO_DIR/scripts/wine-session.sh" start $session
work=$(mktemp -d)
trap '"$REPO_DIR/scripts/wine-session.sh" stop $session; rm -rf "$work"' EXIT
export WINEPREFIX=$("$REPO_DIR/scripts/wine-session.sh" prefix $session)
export DISPLAY=$("$REPO_DIR/scripts/wine-session.sh" display $session)
# Nothing leaves the machine: no analytics from the bench's prefix.
wine reg add 'HKLM\Software\Quarrydyne' /v DisableAnalytics /t REG_SZ /d 1 /f >/dev/null 2>&1 </dev/null
cp "$BUILD_DIR/player/Background.bmp" "$work/" 2>/dev/null || true
ticks=$(getconf CLK_TCK)

# The session's wineserver (the one whose prefix is ours).
server=
for pid in $(pgrep -x 'wineserver(32|64)?' || true); do
    if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
        server=$pid
    fi
done

# snapshot <pid> <file>: the time, the CPU ticks of the process, of each of its threads (with
# its name) and of the wineserver, and the resident peak.
snapshot() {
    local pid=$1 out=$2 line task
    {
        echo "time $(date +%s%N)"
        echo "pid $pid"
        read -r line <"/proc/$pid/stat"
        set -- ${line##*) }
        echo "process ${12} ${13}"
        for task in /proc/"$pid"/task/*; do
            read -r line <"$task/stat" 2>/dev/null || continue
            set -- ${line##*) }
            echo "thread ${task##*/} ${12} ${13} $(tr ' ' '_' <"$task/comm" 2>/dev/null)"
        done
        if [ -n "$server" ] && read -r line <"/proc/$server/stat" 2>/dev/null; then
            set -- ${line##*) }
            echo "server ${12} ${13}"
        fi
        awk '/^VmHWM:/ { print "hwm", $2 }' "/proc/$pid/status"
    } >"$out"
}

# run_bench <name> <arguments...>: runs the bench, answering its marks; its output in <name>.out.
run_bench() {
    local name=$1 marks=$work/$1 pid mark
    shift
    mkdir -p "$marks"
    (cd "$work" && exec wine "$bench" "/marks=Z:${marks//\//\\}" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null) &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        for mark in "$marks"/*.mark; do
            [ -e "$mark" ] && [ ! -e "${mark%.mark}.done" ] || continue
            snapshot "$pid" "${mark%.mark}.snap"
            : >"${mark%.mark}.done"
        done
        sleep 0.02
    done
    wait "$pid" || echo "($name: the bench ended with code $?)"
    tr -d '\r' <"$work/$name.out" >"$work/$name.txt"
}

# cpu_split <begin snapshot> <end snapshot> <main thread> <divisor> <unit>: the CPU time between
# the two by kind of thread, divided (by frames: ms a frame; by seconds: % of a core).
cpu_split() {
    awk -v main="$3" -v div="$4" -v unit="$5" -v ticks="$ticks" '
        function kind(tid, name) {
            if (tid == main) return "ours (the main thread, its waits for the renderer included)"
            if (name ~ /^wined3d/) return "Wine'"'"'s command thread"
            if (name ~ /^llvmpipe/) return "llvmpipe (fill)"
            if (name ~ /dsound|alsa/) return "sound mixing"
            return "our other threads and Wine'"'"'s"
        }
        FNR == 1 { file++ }
        $1 == "time" { t[file] = $2 }
        $1 == "process" { p[file] = $2 + $3 }
        $1 == "server" { s[file] = $2 + $3; hasServer++ }
        $1 == "thread" { cpu[file, $2] = $3 + $4; names[$2] = $5 }
        END {
            seconds = (t[2] - t[1]) / 1e9
            scale = unit == "%" ? 100 / ticks / seconds : 1000 / ticks / div
            for (tid in names) {
                k = kind(tid, names[tid])
                sum[k] += cpu[2, tid] - cpu[1, tid]
                known += cpu[2, tid] - cpu[1, tid]
                kinds[k] = 1
            }
            # Threads that ended between the marks are in the process total only.
            sum["our other threads and Wine'"'"'s"] += (p[2] - p[1]) - known
            printf "  %7.2f %s  the whole process\n", (p[2] - p[1]) * scale, unit
            n = split("ours (the main thread, its waits for the renderer included)|Wine'"'"'s command thread|llvmpipe (fill)|sound mixing|our other threads and Wine'"'"'s", order, "|")
            for (i = 1; i <= n; i++)
                printf "  %7.2f %s  %s\n", sum[order[i]] * scale, unit, order[i]
            if (hasServer == 2)
                printf "  %7.2f %s  the session'"'"'s wineserver (beside the process)\n", (s[2] - s[1]) * scale, unit
        }' "$1" "$2"
}

# process_share <begin snapshot> <end snapshot>: the process's CPU between the two, % of a core.
process_share() {
    awk -v ticks="$ticks" '
        FNR == 1 { file++ }
        $1 == "time" { t[file] = $2 }
        $1 == "process" { p[file] = $2 + $3 }
        END { printf "%.2f", (p[2] - p[1]) / ticks / ((t[2] - t[1]) / 1e9) * 100 }' "$1" "$2"
}

# Wine's main Windows thread is the process's first.
main_thread() { awk '$1 == "pid" { print $2 }' "$1"; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run_bench player
frames=$(sed -n 's/^frame median: .*over \([0-9]*\) frames.*/\1/p' "$work/player.txt")
if [ "${BENCH_PAUSE:-1}" != 0 ]; then
    run_bench wallpaper /pause
    run_bench wallpaper-sounds /pause /sounds
fi

# The key figures, each with its figure first after the label.
sed -n '1,/^$/p' "$work/player.txt" | sed '/^$/d'
snap=$work/player
if [ -f "$snap/end.snap" ]; then
    awk '$1 == "hwm" { printf "resident peak: %.1f MB (VmHWM of the Wine process)\n", $2 / 1024 }' "$snap/end.snap"
fi
for run in wallpaper wallpaper-sounds; do
    [ -f "$work/$run/pause-end.snap" ] || continue
    label="paused"
    [ "$run" = wallpaper ] || label="paused, sounds and music on in the wallpaper"
    echo "$label: $(process_share "$work/$run/pause-begin.snap" "$work/$run/pause-end.snap") % of a core (over 20 s)"
done
echo
sed -n '/^$/,$p' "$work/player.txt" | sed '1d'
if [ -f "$snap/frames-end.snap" ] && [ -n "$frames" ]; then
    echo "CPU time per frame over the $frames frames, by thread (ms):"
    cpu_split "$snap/frames-begin.snap" "$snap/frames-end.snap" "$(main_thread "$snap/frames-end.snap")" "$frames" ms
fi
for run in wallpaper wallpaper-sounds; do
    [ -f "$work/$run.txt" ] || continue
    echo
    echo "$run:"
    sed 's/^/  /' "$work/$run.txt"
    if [ -f "$work/$run/pause-end.snap" ]; then
        echo "  CPU over the pause, by thread (% of a core):"
        cpu_split "$work/$run/pause-begin.snap" "$work/$run/pause-end.snap" \
            "$(main_thread "$work/$run/pause-end.snap")" 1 % | sed 's/^/  /'
    fi
done
echo
echo "load average: $load_before before the runs, $(cut -d' ' -f1-3 /proc/loadavg) after"
