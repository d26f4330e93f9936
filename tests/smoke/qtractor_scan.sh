#!/bin/sh
# Smoke test with a real host: qtractor's plug-in scanner loads each given plug-in and prints one line per
# plug-in it found: TYPE|name|audio in:out|midi in:out|controls in:out|flags|path|index|id.
# Usage: qtractor_scan.sh <scanner> TYPE:<path> [TYPE:<path> ...]   (77 = skipped)
set -u
scanner=$1; shift
[ -x "$scanner" ] || { echo "no $scanner; skipping"; exit 77; }

home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
out=$(printf '%s\n' "$@" | HOME=$home "$scanner")
rc=$?
printf '%s\n' "$out"
[ $rc -eq 0 ] || { echo "FAIL: scanner exited with $rc"; exit 1; }

fail=0
for item in "$@"; do
    type=${item%%:*}
    path=${item#*:}
    lines=$(printf '%s\n' "$out" | awk -F'|' -v t="$type" -v p="$path" '$1 == t && $7 == p')
    count=$(printf '%s' "$lines" | grep -c . || true)
    if [ "$count" -ne 1 ]; then
        echo "FAIL: $type $path: expected one plug-in, found $count"; fail=1; continue
    fi
    printf '%s\n' "$lines" | awk -F'|' -v t="$type" '
        $2 != "Morvexv2"       { print "FAIL: " t " name " $2; bad = 1 }
        $4 != "0:0"            { print "FAIL: " t " MIDI ports " $4; bad = 1 }
        $5 !~ /^13:/           { print "FAIL: " t " parameters " $5; bad = 1 }
        $6 !~ /GUI/            { print "FAIL: " t " no editor in flags " $6; bad = 1 }
        { split($3, io, ":"); if (io[1] < 2 || io[2] < 2) { print "FAIL: " t " audio " $3; bad = 1 } }
        END { exit bad }' || fail=1
done
[ $fail -eq 0 ] && echo "PASS"
exit $fail
