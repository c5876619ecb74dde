# Sourced by the session scripts (wine-session.sh, wine-desktop-session.sh): a session's Xvfb
# display and its end.
#   start_display <state folder> <Xvfb screen arguments...>
#   stop_display <state folder>
# Xvfb picks a free display itself, so several build folders can run at once. Servers that start
# at the same moment have been seen to end up with one number between two sessions, whose
# windows then share one screen and one mouse: starts are taken one at a time on the machine
# (a lock beside the servers' own in /tmp), and a number counts only while its server runs. A
# start that fails is tried again a few times, and says so only when the last try fails too.
start_display() {
    local state=$1 display= attempt failures= status=0
    shift
    rm -f "$state/display"
    exec 9>"${TMPDIR:-/tmp}/veskarond-xvfb-start.lock"
    flock 9
    for attempt in 1 2 3 4; do
        setsid Xvfb -displayfd 3 "$@" -nolisten tcp </dev/null >"$state/xvfb.log" 2>&1 \
            3>"$state/display.fd" 9>&- &
        echo $! >"$state/xvfb.pid"
        for _ in $(seq 300); do
            [ -s "$state/display.fd" ] && break
            kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null || break
            sleep 0.1
        done
        display=$(tr -dc '0-9' <"$state/display.fd")
        if [ -n "$display" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
            break
        fi
        display=
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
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
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid" "$state/display"
    fi
}
