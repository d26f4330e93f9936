#!/usr/bin/env bash
# Fails when a folder includes a header of a layer above its own, and prints each such include.
# Layers, lowest first (a folder may include its own layer and those below it):
#   0 source/platform
#   1 source/state
#   2 modules (kov_*), source/network
#   3 source/core
#   4 source/update (the update check: the editor's windows show what it finds)
#   5 source/plugin, source/clap, source/gui, standalone
# Within a layer, folders include each other one way only: no folder includes another that (directly or through
# other folders) includes it back, so each folder can be built and read without the ones that use it.
# tests, tools and benchmarks may include anything and are not looked at.
set -euo pipefail
cd "$(dirname "$0")/.."

# Both set the variable "layer" (empty: no layer): no subshell per file or include, which keeps the check quick.
layer_of_path() {
    case "$1" in
        source/platform/*) layer=0 ;;
        source/state/*) layer=1 ;;
        modules/*|source/network/*) layer=2 ;;
        source/core/*) layer=3 ;;
        source/update/*) layer=4 ;;
        source/plugin/*|source/clap/*|source/gui/*|standalone/*) layer=5 ;;
        *) layer="" ;;
    esac
}

layer_of_include() {
    case "$1" in
        platform/*) layer=0 ;;
        state/*) layer=1 ;;
        network/*|kov_*/*) layer=2 ;;
        core/*) layer=3 ;;
        update/*) layer=4 ;;
        plugin/*|clap/*|gui/*) layer=5 ;;
        *) layer="" ;;
    esac
}

# The folder an include names (gui/X.h: source/gui, kov_tcp_ip/X.h: modules/kov_tcp_ip), in REPLY; empty for
# others. No subshell: it runs for every include.
folder_of_include() {
    local top=${1%%/*}
    REPLY=""
    [ "$top" != "$1" ] || return 0
    for base in source modules; do
        if [ -d "$base/$top" ]; then
            REPLY=$base/$top
            return 0
        fi
    done
}

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"]'
offences=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
while IFS= read -r file; do
    layer_of_path "$file"
    own=$layer
    [ -n "$own" ] || continue
    rest=${file#*/}
    from=${file%%/*}/${rest%%/*} # source/gui, modules/kov_tcp_ip
    while IFS= read -r line || [ -n "$line" ]; do
        [[ $line =~ $include_line ]] || continue
        header=${BASH_REMATCH[1]}
        folder_of_include "$header"
        if [ -n "$REPLY" ] && [ "$REPLY" != "$from" ]; then
            echo "$from $REPLY $file $header" >> "$edges"
        fi
        layer_of_include "$header"
        [ -n "$layer" ] || continue
        if [ "$layer" -gt "$own" ]; then
            echo "$file: includes $header (layer $layer above layer $own)"
            offences=$((offences + 1))
        fi
    done < "$file"
done < <(find source modules standalone -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' -o -name '*.mm' \) 2>/dev/null | sort)

# Folder pairs that include each other: each direction with one file that does it.
cycles=0
while read -r from to; do
    if [ "$from" \< "$to" ] && grep -q "^$to $from " "$edges"; then
        echo "$from and $to include each other:"
        grep -m1 "^$from $to " "$edges" | awk '{ print "  " $3 ": includes " $4 }'
        grep -m1 "^$to $from " "$edges" | awk '{ print "  " $3 ": includes " $4 }'
        cycles=$((cycles + 1))
    fi
done < <(cut -d' ' -f1-2 "$edges" | sort -u)
# Longer loops (a -> b -> c -> a) that no single pair shows.
if [ "$cycles" -eq 0 ] && ! loop=$(cut -d' ' -f1-2 "$edges" | sort -u | tsort 2>&1 >/dev/null); then
    echo "folders include each other in a loop:"
    sed -n 's/^tsort: /  /p' <<<"$loop" | grep -v 'input contains a loop'
    cycles=1
fi

if [ "$offences" -gt 0 ] || [ "$cycles" -gt 0 ]; then
    [ "$offences" -eq 0 ] || echo "$offences include(s) against the layer order" >&2
    [ "$cycles" -eq 0 ] || echo "$cycles folder loop(s) of includes" >&2
    exit 1
fi
echo "layers: every include points down or sideways, and no folders include each other"
