#!/bin/sh
# Starts the standalone program on the current X display and waits for its main window "Morvexv2".
# Run it only inside a private network namespace and under Xvfb (see CMakeLists.txt next to it).
# Usage: standalone_window.sh <program> [timeout seconds] [program settings file]   (77 = skipped)
# The settings file, when given, is the program's own (~/.config/Morvexv2.settings: audio setup and saved state).
set -u
program=$1 timeout=${2:-60} programSettings=${3:-}
[ -n "${DISPLAY:-}" ] || { echo "no X display; skipping"; exit 77; }
command -v xwininfo >/dev/null || { echo "xwininfo missing (x11-utils); skipping"; exit 77; }

# Its settings and application-data files go to a throw-away home. The front panel opens at the scale the
# user left in the editor settings file: half its 2587 x 510 design size here.
home=$(mktemp -d) || exit 1
mkdir -p "$home/.config/MORVEX"
cat >"$home/.config/MORVEX/MORVEX.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="scaleFactor" val="0.5"/>
</PROPERTIES>
XML
if [ -n "$programSettings" ]; then cp "$programSettings" "$home/.config/Morvexv2.settings" || exit 1; fi
HOME=$home XDG_CONFIG_HOME=$home/.config timeout -k 5 $((timeout + 30)) "$program" >"$home/out.log" 2>&1 &
pid=$!
cleanup() {
    kill "$pid" 2>/dev/null && { sleep 1; kill -9 "$pid" 2>/dev/null; }
    wait "$pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

found=0
end=$(( $(date +%s) + timeout ))
while [ "$(date +%s)" -lt "$end" ]; do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Morvexv2"'; then found=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done

xwininfo -root -tree 2>/dev/null | grep '"Morvexv2"'
if [ $found -ne 1 ]; then
    kill -0 "$pid" 2>/dev/null || echo "the program ended early"
    cat "$home/out.log"
    echo "FAIL: no window \"Morvexv2\""
    exit 1
fi
# Still alive a moment after showing its window.
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$home/out.log"; echo "FAIL: the program ended after opening its window"; exit 1; }

# The window takes the panel at that scale, 1293 x 255, plus its frame; and the editor has switched the input
# muting off, so no "input muted" bar (30 high) sits above the panel.
size=
inRange() { [ -n "$1" ] && [ "$1" -ge 1293 ] && [ "$1" -le 1313 ] && [ "$2" -ge 255 ] && [ "$2" -le 300 ]; }
end=$(( $(date +%s) + 20 ))
while [ "$(date +%s)" -lt "$end" ]; do
    size=$(xwininfo -root -tree 2>/dev/null | sed -n 's/.*"Morvexv2": ([^)]*)  *\([0-9]*\)x\([0-9]*\).*/\1 \2/p' | head -n 1)
    # shellcheck disable=SC2086
    if inRange $size; then break; fi
    sleep 0.5
done
echo "window size: ${size:-none}"
# shellcheck disable=SC2086
if ! inRange $size; then
    echo "FAIL: the window is not the front panel at half size, with the input unmuted"
    exit 1
fi
echo "PASS"
