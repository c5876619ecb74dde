#!/usr/bin/env bash
# The emulator of the test programs that run in a Wine session other than the build's own:
#   wine-run.sh <build folder> <session> <program> [arguments...]
# runs the program with that session's prefix and display (scripts/wine-session.sh).
set -euo pipefail
build=$1
session=$2
shift 2
export WINEPREFIX=$build/wineprefix$session
export DISPLAY=$(cat "$build/wine-session$session/display")
export WINEDEBUG=-all
exec /usr/bin/wine "$@"
