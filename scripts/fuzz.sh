#!/usr/bin/env bash
# A longer local run of one fuzz target, over a copy of its seed corpus, in a private network namespace.
#
#   scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]
#
# TARGET is a target's name (StreamText, HttpReply, DiscoveryReply, HostState, PresetFile, UpdatePage) or its
# test name in lower case. Builds it first in $BUILD_DIR (default build-fuzz: clang, MORVEX_FUZZ=ON, ASan and
# UBSan). Findings go to $BUILD_DIR/fuzz-work/<target>/artifacts; new inputs stay in that work folder only.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { sed -n '2,8p' "$0" >&2; exit 2; }

target=$1
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))

BUILD_DIR=${BUILD_DIR:-build-fuzz}
export CCACHE_BASEDIR="$(pwd)"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DMORVEX_BUILD_TESTS=ON -DMORVEX_FUZZ=ON \
        -DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -DCMAKE_C_FLAGS=-fsanitize=address,undefined
fi

exe=$(ls tests/fuzz/*Fuzz.cpp | xargs -n1 basename | sed 's/\.cpp$//' | grep -ix "${target}Fuzz" || true)
[ -n "$exe" ] || { echo "fuzz.sh: no target $target (see tests/fuzz)" >&2; exit 2; }
lower=$(echo "${exe%Fuzz}" | tr '[:upper:]' '[:lower:]')

cmake --build "$BUILD_DIR" -j "${JOBS:-3}" --target "$exe"
exec tests/fuzz/run_fuzzer.sh "$BUILD_DIR/tests/fuzz/$exe" "tests/fuzz/corpus/$lower" \
    "$BUILD_DIR/fuzz-work/$lower" "$seconds" "$@"
