#!/bin/sh
# Starts the standalone program on the current X display and checks its main window "Morvexv2": that it is the
# only window mapped on the screen, that it has the expected size, and that a user can reach the front panel's
# resize corner and device-menu button with the real pointer.
# Run it only inside a private network namespace and under Xvfb (see CMakeLists.txt next to it).
# Usage: standalone_window.sh <program> <x11_windows tool> <timeout seconds> <stored scale | none> [program settings]
#   (77 = skipped)
#   a stored scale: the window holds the front panel at that scale.
#   none:           no scale stored: the window holds the panel at its 2587 x 510 design size when that fits on the
#                   screen, else at the largest size that fits, and lies wholly on the screen.
#   program settings: the program's own file (~/.config/Morvexv2.settings: audio setup and saved state).
set -u
program=$1 x11=$2 timeout=$3 stored=$4 programSettings=${5:-}
[ -n "${DISPLAY:-}" ] || { echo "no X display; skipping"; exit 77; }

# The framework's standalone window around the editor: borders of 4 pixels and a title bar of 26 above it.
border=4 top=30
designWidth=2587 designHeight=510

home=$(mktemp -d) || exit 1
mkdir -p "$home/.config/MORVEX"
if [ "$stored" != none ]; then
    cat >"$home/.config/MORVEX/MORVEX.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="scaleFactor" val="$stored"/>
</PROPERTIES>
XML
fi
if [ -n "$programSettings" ]; then cp "$programSettings" "$home/.config/Morvexv2.settings" || exit 1; fi
HOME=$home XDG_CONFIG_HOME=$home/.config timeout -k 5 $((timeout + 30)) "$program" >"$home/out.log" 2>&1 &
pid=$!
cleanup() {
    kill "$pid" 2>/dev/null && { sleep 1; kill -9 "$pid" 2>/dev/null; }
    wait "$pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "mapped top-level windows (id, window x y w h, outer x y w h, title):"
    "$x11" list
    echo "program output:"
    cat "$home/out.log"
    exit 1
}

# The main window's line of the list: id x y width height outer-x outer-y outer-width outer-height.
mainWindow() { "$x11" list | sed -n 's/^\(0x[0-9a-f]*\) \(.*\) "Morvexv2"$/\1 \2/p' | head -n 1; }

found=0
end=$(( $(date +%s) + timeout ))
while [ "$(date +%s)" -lt "$end" ]; do
    [ -n "$(mainWindow)" ] && { found=1; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done
[ $found -eq 1 ] || { kill -0 "$pid" 2>/dev/null || echo "the program ended early"; fail "no window \"Morvexv2\" mapped"; }
# Still alive a moment after showing its window, and settled: a window manager places it, and the program may
# have sized it once more.
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the program ended after opening its window"

# Nothing else is mapped: the program builds windows that are never shown, and nothing of the test's own runs.
count=$("$x11" list | wc -l)
[ "$count" -eq 1 ] || fail "$count windows mapped, only the main window expected"

# shellcheck disable=SC2046
set -- $(mainWindow)
id=$1 x=$2 y=$3 w=$4 h=$5 ox=$6 oy=$7 ow=$8 oh=$9
# shellcheck disable=SC2046
set -- $("$x11" screen)
screenW=$1 screenH=$2
editorW=$((w - 2 * border)) editorH=$((h - top - border))
echo "screen ${screenW} x ${screenH}; window ${w} x ${h} at ${x}, ${y} (outer ${ow} x ${oh} at ${ox}, ${oy});" \
     "front panel ${editorW} x ${editorH}"

# The editor has switched the input muting off, so no "input muted" bar (30 high) sits above the panel: the panel
# keeps its aspect ratio within a unit.
[ $((editorH * designWidth - editorW * designHeight)) -le $designWidth ] \
    && [ $((editorW * designHeight - editorH * designWidth)) -le $designWidth ] \
    || fail "the window does not hold the front panel at its aspect ratio"

if [ "$stored" != none ]; then
    expected=$(awk -v s="$stored" -v d=$designWidth 'BEGIN { printf "%d", d * s + 0.001 }')
    [ "$editorW" -eq "$expected" ] || fail "the front panel is $editorW wide, not $expected (the stored scale)"
else
    # All of it on the screen, frame included.
    [ "$ox" -ge 0 ] && [ "$oy" -ge 0 ] && [ $((ox + ow)) -le "$screenW" ] && [ $((oy + oh)) -le "$screenH" ] \
        || fail "the window is not wholly on the ${screenW} x ${screenH} screen"
    if [ $((designWidth + 2 * border + 40)) -le "$screenW" ] && [ $((designHeight + top + border + 40)) -le "$screenH" ]; then
        [ "$editorW" -eq $designWidth ] && [ "$editorH" -eq $designHeight ] \
            || fail "the front panel did not open at its design size on a screen that has room for it"
    else
        # As large as fits: only the allowance for frames is left over on the side that limits it.
        [ $((screenW - ow)) -le 40 ] || [ $((screenH - oh)) -le 40 ] \
            || fail "the front panel is smaller than the screen allows"
        [ "$editorW" -ge 646 ] || fail "the front panel is below its minimum size"
    fi
fi

# The resize corner, at the panel's bottom right: a drag up and to the left makes the window smaller.
"$x11" drag "$id" $((w - border - 4)) $((h - border - 4)) -200 -100 || fail "the resize corner is off the screen"
sleep 1
# shellcheck disable=SC2046
set -- $(mainWindow)
[ -n "${4:-}" ] && [ "$4" -lt "$w" ] || fail "dragging the resize corner did not make the window smaller"
id=$1 w=$4
scale=$(awk -v w=$((w - 2 * border)) -v d=$designWidth 'BEGIN { print w / d }')

# The device-menu button (design bounds 71, 8, 60, 34): a click opens the device menu, a window of its own.
menuX=$(awk -v s="$scale" -v b=$border 'BEGIN { printf "%d", b + 101 * s }')
menuY=$(awk -v s="$scale" -v t=$top 'BEGIN { printf "%d", t + 25 * s }')
"$x11" drag "$id" "$menuX" "$menuY" || fail "the device-menu button is off the screen"
opened=0
for _ in 1 2 3 4 5 6 7 8 9 10; do
    [ "$("$x11" list | wc -l)" -gt 1 ] && { opened=1; break; }
    sleep 0.5
done
[ $opened -eq 1 ] || fail "a click on the device-menu button opened no menu"
echo "PASS"
