#!/bin/sh
# Smoke test with a real host: Ardour's VST 2 scanner loads the plug-in and writes its cache entry.
# Usage: ardour_vst_scan.sh <ardour lib dir> <plugin.so>   (77 = skipped)
set -u
libdir=$1 plugin=$2
scanner=$libdir/ardour-vst-scanner
[ -x "$scanner" ] || { echo "no $scanner; skipping"; exit 77; }

home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
HOME=$home LD_LIBRARY_PATH=$libdir "$scanner" -v -f "$plugin"
rc=$?
[ $rc -eq 0 ] || { echo "FAIL: scanner exited with $rc"; exit 1; }

cache=$(find "$home" -name '*.v2i' | head -n 1)
[ -n "$cache" ] || { echo "FAIL: no cache entry written"; exit 1; }
cat "$cache"
fail=0
# 1299609714 is the unique id "Mvxr".
for attr in 'id="1299609714"' 'name="Morvexv2"' 'creator="Kovarin"' 'category="Effect"' 'is_instrument="0"' \
            'n_midi_inputs="0"' 'n_midi_outputs="0"' 'can_process_replace="1"' 'has_editor="1"'; do
    grep -q "$attr" "$cache" || { echo "FAIL: missing $attr"; fail=1; }
done
[ "$(grep -c '<VST2Info ' "$cache")" -eq 1 ] || { echo "FAIL: expected one plug-in in the cache entry"; fail=1; }
[ $fail -eq 0 ] && echo "PASS"
exit $fail
