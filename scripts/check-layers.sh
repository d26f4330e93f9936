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

layer_of_path() {
    case "$1" in
        source/platform/*) echo 0 ;;
        source/state/*) echo 1 ;;
        modules/*|source/network/*) echo 2 ;;
        source/core/*) echo 3 ;;
        source/update/*) echo 4 ;;
        source/plugin/*|source/clap/*|source/gui/*|standalone/*) echo 5 ;;
        *) echo "" ;;
    esac
}

layer_of_include() {
    case "$1" in
        platform/*) echo 0 ;;
        state/*) echo 1 ;;
        network/*|kov_*/*) echo 2 ;;
        core/*) echo 3 ;;
        update/*) echo 4 ;;
        plugin/*|clap/*|gui/*) echo 5 ;;
        *) echo "" ;;
    esac
}

offences=0
while IFS= read -r file; do
    own=$(layer_of_path "$file")
    [ -n "$own" ] || continue
    while IFS= read -r line; do
        header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
        target=$(layer_of_include "$header")
        [ -n "$target" ] || continue
        if [ "$target" -gt "$own" ]; then
            echo "$file: includes $header (layer $target above layer $own)"
            offences=$((offences + 1))
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done < <(find source modules standalone -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' -o -name '*.mm' \) 2>/dev/null | sort)

if [ "$offences" -gt 0 ]; then
    echo "$offences include(s) against the layer order" >&2
    exit 1
fi
echo "layers: every include points down or sideways"
