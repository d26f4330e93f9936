#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test once. Extra arguments go to ctest
# (e.g. -L network, -R discovery, --repeat until-fail:20).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build}
# Paths relative to the checkout, so that the compiler cache serves any clone of it.
export CCACHE_BASEDIR="$(pwd)"
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DMORVEX_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" "$@"
