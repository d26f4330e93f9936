#!/bin/sh
# Runs a command on an X server of its own that has two displays side by side, the second to the right of the
# first and level with its top, as the framework sees a desktop of two monitors: Xephyr with two screens joined
# by Xinerama, itself on an Xvfb of its own. Xephyr's RandR knows only its first screen and the framework asks
# RandR first (under a window manager), so RandR is left out and the framework reads the Xinerama heads.
# Usage: with_two_displays.sh <width>x<height> <width>x<height> <command> [args...]   (77 = skipped)
set -u
[ $# -ge 3 ] || { echo "usage: with_two_displays.sh WxH WxH command [args...]"; exit 2; }
first=$1 second=$2
shift 2
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb missing (scripts/setup.sh installs xvfb)"; exit 1; }
command -v Xephyr >/dev/null || { echo "FAIL: Xephyr missing (scripts/setup.sh installs xserver-xephyr)"; exit 1; }

firstWidth=${first%%x*} firstHeight=${first#*x}
secondWidth=${second%%x*} secondHeight=${second#*x}
hostWidth=$((firstWidth + secondWidth))
hostHeight=$(( firstHeight > secondHeight ? firstHeight : secondHeight ))

work=$(mktemp -d) || exit 1
host= nested=
stop() {
    [ -n "$nested" ] && kill "$nested" 2>/dev/null && wait "$nested" 2>/dev/null
    [ -n "$host" ] && kill "$host" 2>/dev/null && wait "$host" 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT

# Each server writes the number of its display once it accepts connections.
waitForNumber() {
    for _ in $(seq 1 200); do
        [ -s "$1" ] && { cat "$1"; return 0; }
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${hostWidth}x${hostHeight}x24" 3>"$work/host" \
    >"$work/host.log" 2>&1 &
host=$!
hostDisplay=$(waitForNumber "$work/host" "$host") || { cat "$work/host.log"; echo "FAIL: Xvfb did not start"; exit 1; }

DISPLAY=:$hostDisplay Xephyr -displayfd 3 -noreset -nolisten tcp -extension RANDR +xinerama \
    -screen "$first" -origin "$firstWidth,0" -screen "$second" 3>"$work/nested" >"$work/nested.log" 2>&1 &
nested=$!
nestedDisplay=$(waitForNumber "$work/nested" "$nested") || { cat "$work/nested.log"; echo "FAIL: Xephyr did not start"; exit 1; }

DISPLAY=:$nestedDisplay "$@"
