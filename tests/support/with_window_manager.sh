#!/bin/sh
# Runs a command on the current X display while a window manager (evilwm, from Debian) manages it, so that the
# editors and windows are also tried where the window-manager atoms and hints exist and windows get framed.
# Usage: with_window_manager.sh <command> [args...]   (77 = skipped: no display)
set -u
[ -n "${DISPLAY:-}" ] || { echo "no X display; skipping"; exit 77; }
command -v evilwm >/dev/null || { echo "FAIL: evilwm missing (scripts/setup.sh installs it)"; exit 1; }
command -v xprop >/dev/null || { echo "FAIL: xprop missing (x11-utils)"; exit 1; }

log=$(mktemp) || exit 1
wm=
stop() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    rm -f "$log"
}
trap stop EXIT

# Managing once it announces itself on the root window. Right after xvfb-run starts the server, a first
# connection is now and then refused: a window manager that ends at once is started again.
starts=0 tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if [ -z "$wm" ] || ! kill -0 "$wm" 2>/dev/null; then
        starts=$((starts + 1))
        if [ $starts -gt 5 ]; then
            cat "$log"
            echo "FAIL: the window manager did not start"
            exit 1
        fi
        # Xvfb has only its built-in fonts.
        evilwm -fn fixed >>"$log" 2>&1 &
        wm=$!
    fi
    tries=$((tries + 1))
    [ $tries -le 200 ] || { cat "$log"; echo "FAIL: the window manager does not manage the screen"; exit 1; }
    sleep 0.1
done

"$@"
