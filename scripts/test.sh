#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test once. Then, unless MORVEX_SANITIZERS=0 (for a
# quick local run; CI runs them), the whole suite once more built with AddressSanitizer and
# UndefinedBehaviorSanitizer, together with the libFuzzer targets' bounded runs (label "fuzz"), and every suite
# that has threads (label "threads") built with ThreadSanitizer. Any failure or sanitizer finding fails the run.
# The sanitizer trees build only what their suites run, each while the suite before it runs. Each stage says how
# long it took.
#   BUILD_DIR (build), JOBS, BUILD_TYPE; the sanitizer trees are "$BUILD_DIR-asan" and "$BUILD_DIR-tsan".
#   MORVEX_ASAN_CMAKE_ARGS: more configure options for the ASan tree.
#   Arguments go to every ctest run (e.g. -L network, -R discovery, --repeat until-fail:20), and choose what the
#   sanitizer trees build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build}
# Paths relative to the checkout, and the working folder kept out of the key, so that the compiler cache serves
# any clone of it (debug info then names the folder of the clone that filled the cache; reports show the same).
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1
# Room for the three trees (normal, ASan, TSan), so that one does not push another out of the cache.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
JOBS=${JOBS:-$(nproc)}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}

stage() # stage NAME COMMAND...: runs it and says how long it took, on the clock and on the processors
{
    local name=$1
    shift
    local TIMEFORMAT="test.sh: $name: %0R s (processor time: user %0U s, system %0S s)"
    time "$@"
}

configure() # configure DIR [OPTION...]
{
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DMORVEX_BUILD_TESTS=ON "$@"
}

in_dir() ( cd "$1" && shift && "$@" )

# A sanitizer tree builds what its suite runs, not every target (scripts/suite-targets.py).
build_for_suite() # build_for_suite DIR [CTEST-ARG...]
{
    local dir=$1 targets
    shift
    targets=$(python3 scripts/suite-targets.py "$dir" "$@")
    # shellcheck disable=SC2086 # one target a line
    cmake --build "$dir" -j "$JOBS" --target $targets
}

# With sanitizer trees to build, each suite runs while the next tree builds: the suites mostly wait (on the
# protocol's own timers, on windows and hosts), and the build runs at the lowest priority, so that a test gets
# the processors whenever it wants them. A stage in the background shows its output when it has finished.
background_pid=""
in_background() # in_background NAME COMMAND...: stage NAME COMMAND... in the background
{
    background_log=$(mktemp)
    stage "$@" > "$background_log" 2>&1 &
    background_pid=$!
}
finish_background() # waits for the stage in the background and shows its output; fails when it failed
{
    [ -n "$background_pid" ] || return 0
    local rc=0
    wait "$background_pid" || rc=$?
    background_pid=""
    cat "$background_log"
    rm -f "$background_log"
    return $rc
}
trap 'finish_background || true' EXIT
lowest() ( renice -n 19 -p "$BASHPID" > /dev/null && "$@" )

suite=stage
[ "${MORVEX_SANITIZERS:-1}" = 0 ] || suite=in_background

stage "layers" bash scripts/check-layers.sh
configure "$BUILD_DIR"
stage "build" cmake --build "$BUILD_DIR" -j "$JOBS"
$suite "suite" in_dir "$BUILD_DIR" ctest --output-on-failure -j "$JOBS" "$@"

[ "${MORVEX_SANITIZERS:-1}" = 0 ] && exit 0

# A sanitizer's report fails the run even where the test's own result did not show it (a report in a child
# process, or in a test that exits through a path that hides it).
sanitized_suite() # sanitized_suite DIR [CTEST-ARG...]
{
    local dir=$1 rc=0
    shift
    in_dir "$dir" ctest --output-on-failure -j "$JOBS" "$@" || rc=$?
    if grep -aE "ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:" \
            "$dir/Testing/Temporary/LastTest.log"; then
        echo "test.sh: sanitizer reports in $dir (above; whole output in $dir/Testing/Temporary/LastTest.log)"
        return 1
    fi
    return $rc
}

clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
read -r -a asan_extra <<< "${MORVEX_ASAN_CMAKE_ARGS:-}"
configure "$BUILD_DIR-asan" "${clang[@]}" -DMORVEX_SANITIZE=address,undefined -DMORVEX_FUZZ=ON "${asan_extra[@]}"
stage "asan build" lowest build_for_suite "$BUILD_DIR-asan" "$@"
finish_background
in_background "asan suite" sanitized_suite "$BUILD_DIR-asan" "$@"

configure "$BUILD_DIR-tsan" "${clang[@]}" -DMORVEX_SANITIZE=thread
stage "tsan build" lowest build_for_suite "$BUILD_DIR-tsan" -L threads "$@"
finish_background
stage "tsan suite" sanitized_suite "$BUILD_DIR-tsan" -L threads "$@"
