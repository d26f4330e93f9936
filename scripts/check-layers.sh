#!/usr/bin/env bash
# Fails when a folder includes a header of a layer above its own, and prints each such include.
# Layers, lowest first (a folder may include its own layer and those below it):
#   0 source/platform
#   1 source/state
#   2 modules (kov_*), source/network
#   3 source/core
#   4 source/update (the update check: the editor's windows show what it finds)
#   5 source/plugin, source/clap, source/gui, standalone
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

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"]'
offences=0
while IFS= read -r file; do
    layer_of_path "$file"
    own=$layer
    [ -n "$own" ] || continue
    while IFS= read -r line || [ -n "$line" ]; do
        [[ $line =~ $include_line ]] || continue
        header=${BASH_REMATCH[1]}
        layer_of_include "$header"
        [ -n "$layer" ] || continue
        if [ "$layer" -gt "$own" ]; then
            echo "$file: includes $header (layer $layer above layer $own)"
            offences=$((offences + 1))
        fi
    done < "$file"
done < <(find source modules standalone -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' -o -name '*.mm' \) 2>/dev/null | sort)

if [ "$offences" -gt 0 ]; then
    echo "$offences include(s) against the layer order" >&2
    exit 1
fi
echo "layers: every include points down or sideways"
