#!/bin/sh
# Starts the standalone program on the current X display and checks its main window "Morvexv2": that it is the
# only window mapped on the screen, that it has the expected size, and that a user can reach the front panel's
# resize corner and device-menu button with the real pointer.
# Run it only inside a private network namespace and under Xvfb (see CMakeLists.txt next to it).
# Usage: standalone_window.sh <program> <x11_windows tool> <timeout seconds> <stored scale | none | corner-drag>
#                             [program settings]   (77 = skipped)
#        standalone_window.sh <program> <x11_windows tool> <timeout seconds> at <x>,<y> <dx>,<dy>,<dw>,<dh>
#   a stored scale: the window holds the front panel at that scale.
#   none:           no scale stored: the window holds the panel at its 2587 x 510 design size when that fits on the
#                   screen, else at the largest size that fits, and lies wholly on the screen.
#   corner-drag:    a user drags the resize corner of a small panel to the screen's bottom-right corner: the window
#                   grows up to the screen's edge and no further; started again it opens at that size, wholly on the
#                   screen. Then "scaleFactor" written by hand as 3.0, too large for the screen: the program opens
#                   as large as fits, wholly on the screen, and leaves the 3.0 in the file.
#   at:             the window was left with its top left at (x, y) on a screen of several displays, no scale
#                   stored: it opens wholly on the display at (dx, dy) of dw x dh, as large as fits there, and
#                   started again after the user made it smaller, wholly on that display at the size left.
#   program settings: the program's own file (~/.config/Morvexv2.settings: audio setup and saved state).
# With MORVEX_SCREENSHOTS set to a folder, the whole screen is saved there at each check (a PPM picture).
set -u
program=$1 x11=$2 timeout=$3 stored=$4 programSettings=${5:-} onDisplay=${6:-}
[ -n "${DISPLAY:-}" ] || { echo "no X display; skipping"; exit 77; }

# The framework's standalone window around the editor: borders of 4 pixels and a title bar of 26 above it.
border=4 top=30
designWidth=2587 designHeight=510

home=$(mktemp -d) || exit 1
settingsFile=$home/.config/MORVEX/MORVEX.settings
mkdir -p "$home/.config/MORVEX"
store() {
    cat >"$settingsFile" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="scaleFactor" val="$1"/>
</PROPERTIES>
XML
}
storedScale() { sed -n 's/.*name="scaleFactor" val="\([^"]*\)".*/\1/p' "$settingsFile" 2>/dev/null; }
if [ "$stored" != at ] && [ -n "$programSettings" ]; then cp "$programSettings" "$home/.config/Morvexv2.settings" || exit 1; fi

pid=
start() {
    HOME=$home XDG_CONFIG_HOME=$home/.config timeout -k 5 $((timeout + 30)) "$program" >>"$home/out.log" 2>&1 &
    pid=$!
}
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && { sleep 1; kill -9 "$pid" 2>/dev/null; }
    [ -n "$pid" ] && wait "$pid" 2>/dev/null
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
shot=0
screenshot() {
    [ -n "${MORVEX_SCREENSHOTS:-}" ] || return 0
    shot=$((shot + 1))
    "$x11" photo "$MORVEX_SCREENSHOTS/${screenW}x${screenH}-$shot-$1.ppm" || true
}
# Ends the program as a user closing it would (its settings and window place are saved), within 10 s.
stop() {
    kill -INT "$pid" 2>/dev/null
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end within 10 s of an interrupt"
    wait "$pid" 2>/dev/null
    pid=
}

# The main window's line of the list: id x y width height outer-x outer-y outer-width outer-height.
mainWindow() { "$x11" list | sed -n 's/^\(0x[0-9a-f]*\) \(.*\) "Morvexv2"$/\1 \2/p' | head -n 1; }
# Reads the main window's place and size, and the panel's size, into id x y w h ox oy ow oh editorW editorH.
readWindow() {
    # shellcheck disable=SC2046
    set -- $(mainWindow)
    [ $# -eq 9 ] || fail "no window \"Morvexv2\" mapped"
    id=$1 x=$2 y=$3 w=$4 h=$5 ox=$6 oy=$7 ow=$8 oh=$9
    editorW=$((w - 2 * border)) editorH=$((h - top - border))
    echo "$1: screen ${screenW} x ${screenH}; window ${w} x ${h} at ${x}, ${y} (outer ${ow} x ${oh} at ${ox}, ${oy});" \
         "front panel ${editorW} x ${editorH}"
}

# shellcheck disable=SC2046
set -- $("$x11" screen)
screenW=$1 screenH=$2

# Waits for the main window, checks it is alone and holds the panel at its aspect ratio, and reads it.
opened() {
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
    readWindow "$1"
    screenshot "$1"

    # The editor has switched the input muting off, so no "input muted" bar (30 high) sits above the panel: the
    # panel keeps its aspect ratio within a unit.
    [ $((editorH * designWidth - editorW * designHeight)) -le $designWidth ] \
        && [ $((editorW * designHeight - editorH * designWidth)) -le $designWidth ] \
        || fail "the window does not hold the front panel at its aspect ratio"
}

# All of the window on the screen, frame included.
whollyOnScreen() {
    [ "$ox" -ge 0 ] && [ "$oy" -ge 0 ] && [ $((ox + ow)) -le "$screenW" ] && [ $((oy + oh)) -le "$screenH" ] \
        || fail "$1: the window is not wholly on the ${screenW} x ${screenH} screen"
}

# As large as fits: only the allowance for frames is left over on the side that limits it (of the display of
# that width and height, the whole screen by default).
asLargeAsFits() {
    roomW=${2:-$screenW} roomH=${3:-$screenH}
    [ $((roomW - ow)) -le 40 ] || [ $((roomH - oh)) -le 40 ] || fail "$1: the front panel is smaller than the display allows"
    [ "$editorW" -ge 646 ] || fail "$1: the front panel is below its minimum size"
}

# All of the window on the display at (dx, dy) of dw x dh, frame included.
whollyOnDisplay() {
    [ "$ox" -ge "$dx" ] && [ "$oy" -ge "$dy" ] && [ $((ox + ow)) -le $((dx + dw)) ] && [ $((oy + oh)) -le $((dy + dh)) ] \
        || fail "$1: the window is not wholly on the display ${dw} x ${dh} at ${dx}, ${dy}"
}

# The resize corner and the device-menu button, with the real pointer.
cornerAndMenuWork() {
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
}

if [ "$stored" = at ]; then
    placeX=${programSettings%%,*} placeY=${programSettings#*,}
    # shellcheck disable=SC2046
    set -- $(echo "$onDisplay" | tr , ' ')
    dx=$1 dy=$2 dw=$3 dh=$4
    cat >"$home/.config/Morvexv2.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="windowX" val="$placeX"/>
  <VALUE name="windowY" val="$placeY"/>
</PROPERTIES>
XML
    start
    opened "left-at-$placeX-$placeY"
    whollyOnDisplay "left at $placeX, $placeY"
    asLargeAsFits "left at $placeX, $placeY" "$dw" "$dh"
    cornerAndMenuWork
    made=$((w - 2 * border))
    stop

    start
    opened "started-again"
    whollyOnDisplay "started again"
    [ "$editorW" -eq "$made" ] || fail "started again, the front panel is $editorW wide, not $made as it was left"
    stop
    echo "PASS"
    exit 0
fi

if [ "$stored" = corner-drag ]; then
    store 0.3
    start
    opened "small"
    whollyOnScreen "small"
    # The resize corner dragged to the screen's bottom-right corner.
    small=$w
    cornerX=$((w - border - 4)) cornerY=$((h - border - 4))
    "$x11" drag "$id" $cornerX $cornerY $((screenW - 1 - x - cornerX)) $((screenH - 1 - y - cornerY)) \
        || fail "the resize corner is off the screen"
    sleep 1
    readWindow "dragged"
    screenshot "dragged"
    [ "$w" -gt "$small" ] || fail "dragging the resize corner towards the screen's corner did not make the window larger"
    whollyOnScreen "after the corner drag"
    [ $((screenW - ox - ow)) -le 40 ] || [ $((screenH - oy - oh)) -le 40 ] \
        || fail "the window stopped short of the screen's edge"
    dragged=$editorW
    stop
    kept=$(storedScale)
    awk -v s="$kept" -v w="$dragged" -v d=$designWidth 'BEGIN { exit !(s * d > w - 0.01 && s * d < w + 0.01) }' \
        || fail "the file holds \"$kept\", not the dragged width $dragged over $designWidth"

    start
    opened "restarted"
    whollyOnScreen "started again"
    [ "$editorW" -eq "$dragged" ] || fail "started again, the front panel is $editorW wide, not $dragged as it was left"
    cornerAndMenuWork
    stop

    store 3.0
    start
    opened "stored-3.0"
    whollyOnScreen "with a stored 3.0"
    asLargeAsFits "with a stored 3.0"
    # Past the file's 3 s save delay after the opening: opening smaller than the stored scale does not replace it.
    sleep 2
    [ "$(storedScale)" = 3.0 ] || fail "opening replaced the stored 3.0 with \"$(storedScale)\""
    cornerAndMenuWork
    stop
    echo "PASS"
    exit 0
fi

[ "$stored" = none ] || store "$stored"
start
opened "opened"

if [ "$stored" != none ]; then
    expected=$(awk -v s="$stored" -v d=$designWidth 'BEGIN { printf "%d", d * s + 0.001 }')
    [ "$editorW" -eq "$expected" ] || fail "the front panel is $editorW wide, not $expected (the stored scale)"
else
    whollyOnScreen "first opening"
    if [ $((designWidth + 2 * border + 40)) -le "$screenW" ] && [ $((designHeight + top + border + 40)) -le "$screenH" ]; then
        [ "$editorW" -eq $designWidth ] && [ "$editorH" -eq $designHeight ] \
            || fail "the front panel did not open at its design size on a screen that has room for it"
    else
        asLargeAsFits "first opening"
    fi
fi

cornerAndMenuWork
echo "PASS"
