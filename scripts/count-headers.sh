#!/usr/bin/env bash
# Lists the project's own headers (under source/ and modules/) that a header pulls in, directly or through others,
# and prints how many. It runs the compiler's preprocessor (-M) with the flags the build uses for the editor's
# source, so it follows exactly the includes a build of this configuration follows (conditional ones included
# only where their condition holds). The header itself is not counted.
#
# Usage: scripts/count-headers.sh [--rev REV] BUILD_DIR HEADER...
#   BUILD_DIR  a configured build tree (its compile_commands.json gives the flags)
#   HEADER     as the code includes it, e.g. gui/MorvaEditor.h
#   --rev REV  count in the source/ and modules/ of a git revision (e.g. main) instead of the working tree,
#              with the same build tree's flags and generated headers
# Example: scripts/count-headers.sh --rev main build gui/MorvaEditor.h
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

rev=""
if [ "${1:-}" = "--rev" ]; then
    rev=$2
    shift 2
fi
[ $# -ge 2 ] || { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

src=$root
if [ -n "$rev" ]; then
    src=$work/tree
    mkdir -p "$src"
    git -C "$root" archive "$rev" source modules | tar -x -C "$src"
fi

# The editor's compile flags, without output, dependency-file and source arguments; include paths into the
# working tree are pointed at the tree being counted.
python3 - "$build/compile_commands.json" "$root" "$src" > "$work/flags" <<'PY'
import json, shlex, sys
entries, root, src = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
entry = next((e for e in entries if e['file'].endswith('/source/gui/MorvaEditor.cpp')), None)
if entry is None:
    sys.exit("no compile command for source/gui/MorvaEditor.cpp in " + sys.argv[1])
args, out, skip = shlex.split(entry['command'])[1:], [], False
for a in args:
    if skip:
        skip = False
        continue
    if a in ('-o', '-c', '-MF', '-MT', '-MQ'):
        skip = True
        continue
    if a in ('-MD', '-MMD') or a == entry['file']:
        continue
    for folder in ('source', 'modules'):
        if a == '-I' + root + '/' + folder:
            a = '-I' + src + '/' + folder
    out.append(a)
print('\n'.join(out))
PY
mapfile -t flags < "$work/flags"
compiler=$(python3 -c 'import json,shlex,sys; print(shlex.split(json.load(open(sys.argv[1]))[0]["command"])[0])' \
               "$build/compile_commands.json")

for header in "$@"; do
    own=/
    for dir in modules source; do
        if [ -f "$src/$dir/$header" ]; then own=$dir/$header; fi
    done
    echo "#include \"$header\"" > "$work/probe.cpp"
    (cd "$build" && "$compiler" "${flags[@]}" -M "$work/probe.cpp") \
        | tr -s ' \\' '\n\n' | grep -E "^$src/(source|modules)/" | sed "s|^$src/||" | sort -u \
        | grep -vxF "$own" > "$work/list" || true
    sed 's/^/  /' "$work/list"
    echo "$header${rev:+ at $rev}: $(wc -l < "$work/list") of our headers"
done
