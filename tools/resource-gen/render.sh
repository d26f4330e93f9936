#!/usr/bin/env bash
# Re-renders the embedded pictures into resources/: builds the generator, renders, then shrinks
# each PNG to a palette image (pngquant) and recompresses it (optipng).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
for tool in pngquant optipng; do
    command -v "$tool" >/dev/null || { echo "render.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
cmake --build "$build" --target MorvexResourceGen
gen="$(find "$build/tools/resource-gen" -type f -name MorvexResourceGen -perm -u+x | head -n 1)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$gen" render raw)
for f in "$work"/raw/*.png; do
    name="$(basename "$f")"
    # The filmstrip is 180 pictures: 64 colours without dithering keep it near 1.5 MB and look the same.
    if [ "$name" = Potiv2.png ]; then colours=(64 --nofs); else colours=(--quality=80-100); fi
    pngquant "${colours[@]}" --speed 1 --strip --force --output "$work/$name" -- "$f"
    optipng -quiet -o2 -strip all "$work/$name"
    cp "$work/$name" "$root/resources/$name"
    echo "$name: $(stat -c %s "$root/resources/$name") bytes"
done
