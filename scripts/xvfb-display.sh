# Sourced by the session scripts (wine-session.sh, wine-desktop-session.sh): a session's Xvfb
# display and its end.
#   start_display <state folder> <Xvfb screen arguments...>
#   stop_display <state folder>
#   display_running <state folder>      whether the folder's server runs
# Xvfb picks a free display itself, so several build folders can run at once. Servers that start
# at the same moment have been seen to end up with one number between two sessions, whose
# windows then share one screen and one mouse: starts are taken one at a time on the machine
# (a lock beside the servers' own in /tmp), and a number counts only while its server runs. A
# start that fails is tried again a few times, and says so only when the last try fails too.
# A server's process is written down with its start time: the machine hands process numbers out
# again soon (a parallel build goes through the 32768 of them in minutes), and a number left in a
# folder whose server has gone must neither count as that server nor be ended in its place.

# The start time of a process, in the kernel's ticks since boot (the 22nd field of its stat; the
# name in parentheses before it may hold spaces).
process_start() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    echo "$stat" | cut -d' ' -f20
}

display_running() {
    local pid= start=
    [ -f "$1/xvfb.pid" ] || return 1
    read -r pid start <"$1/xvfb.pid" || true
    [ -n "$pid" ] && [ -n "$start" ] && [ "$(process_start "$pid")" = "$start" ]
}

start_display() {
    local state=$1 display= attempt failures= status=0
    shift
    rm -f "$state/display"
    exec 9>"${TMPDIR:-/tmp}/veskarond-xvfb-start.lock"
    flock 9
    for attempt in 1 2 3 4; do
        setsid Xvfb -displayfd 3 "$@" -nolisten tcp </dev/null >"$state/xvfb.log" 2>&1 \
            3>"$state/display.fd" 9>&- &
        echo "$! $(process_start $!)" >"$state/xvfb.pid"
        for _ in $(seq 300); do
            [ -s "$state/display.fd" ] && break
            display_running "$state" || break
            sleep 0.1
        done
        display=$(tr -dc '0-9' <"$state/display.fd")
        if [ -n "$display" ] && display_running "$state"; then
            break
        fi
        display=
        if display_running "$state"; then kill "$(cut -d' ' -f1 "$state/xvfb.pid")" 2>/dev/null || true; fi
        rm -f "$state/xvfb.pid"
        failures+="  attempt $attempt: $(tail -n 3 "$state/xvfb.log" | tr '\n' ' ')"$'\n'
        cp "$state/xvfb.log" "$state/xvfb.log.$attempt"
        sleep "$attempt"
    done
    flock -u 9
    exec 9>&-
    if [ -z "$display" ]; then
        printf 'Xvfb did not start (logs in %s):\n%s' "$state" "$failures" >&2
        return 1
    fi
    echo ":$display" >"$state/display"
}

stop_display() {
    local state=$1
    if display_running "$state"; then
        kill "$(cut -d' ' -f1 "$state/xvfb.pid")" 2>/dev/null || true
    fi
    rm -f "$state/xvfb.pid" "$state/display"
}
