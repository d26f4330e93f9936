#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test once. Then, unless MORVEX_SANITIZERS=0 (for a
# quick local run; CI runs them), the whole suite once more built with AddressSanitizer and
# UndefinedBehaviorSanitizer, together with the libFuzzer targets' bounded runs (label "fuzz"), and every suite
# that has threads (label "threads") built with ThreadSanitizer. Any failure or sanitizer finding fails the run.
# The closing lines say, for each suite, which tests did not run. A test that ends with the skip code 77 (CTest:
# "Skipped": a missing tool, display or network namespace, or a GoogleTest case that skipped itself) is allowed
# locally; with CI set (CI=true), it fails the run. The only tests CI may leave out are those declared not to run
# in a sanitizer tree, each with its reason, by morvex_sanitizer_skip (CTest: "Disabled").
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

# Unity builds: a whole tree builds in much less time (cmake/Precompiled.cmake).
configure() # configure DIR [OPTION...]
{
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DMORVEX_BUILD_TESTS=ON -DMORVEX_CLAP_THREAD_CHECKS=ON \
        -DMORVEX_UNITY=ON "$@"
}

in_dir() ( cd "$1" && shift && "$@" )

is_ci() { [ -n "${CI:-}" ] && [ "$CI" != false ] && [ "$CI" != 0 ]; }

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
lowest() ( renice -n 19 -p "$BASHPID" > /dev/null && "$@" )

# The closing lines go to a file, since a suite in the background writes them from a process of its own.
closing=$(mktemp)
trap 'finish_background || true; cat "$closing"; rm -f "$closing"' EXIT

suite() # suite NAME DIR [CTEST-ARG...]: runs the tests in DIR and notes those that did not run
{
    local name=$1 dir=$2 rc=0 junit report skips
    shift 2
    junit="$(cd "$dir" && pwd)/Testing/Temporary/not-run.xml"
    rm -f "$junit"
    in_dir "$dir" ctest --output-on-failure -j "$JOBS" --output-junit "$junit" "$@" || rc=$?
    [ -f "$junit" ] || { echo "test.sh: $name: no results" >> "$closing"; return 1; }
    report=$(python3 scripts/not-run.py "$junit")
    if [ -z "$report" ]; then
        echo "test.sh: $name: every test ran" >> "$closing"
    else
        while IFS= read -r line; do echo "test.sh: $name: $line"; done <<< "$report" >> "$closing"
    fi
    skips=$(grep '^skipped ' <<< "$report" || true)
    if [ -n "$skips" ] && is_ci; then
        echo "test.sh: $name: on CI every test must run; skipped here:"
        echo "$skips"
        return 1
    fi
    return $rc
}

stage_suite=stage
[ "${MORVEX_SANITIZERS:-1}" = 0 ] || stage_suite=in_background

stage "layers" bash scripts/check-layers.sh
configure "$BUILD_DIR"
stage "build" cmake --build "$BUILD_DIR" -j "$JOBS"
$stage_suite "suite" suite "suite" "$BUILD_DIR" "$@"

[ "${MORVEX_SANITIZERS:-1}" = 0 ] && exit 0

# A sanitizer's report fails the run even where the test's own result did not show it (a report in a child
# process, or in a test that exits through a path that hides it).
sanitized_suite() # sanitized_suite NAME DIR [CTEST-ARG...]
{
    local name=$1 dir=$2 rc=0
    shift 2
    suite "$name" "$dir" "$@" || rc=$?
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
in_background "asan suite" sanitized_suite "asan suite" "$BUILD_DIR-asan" "$@"

configure "$BUILD_DIR-tsan" "${clang[@]}" -DMORVEX_SANITIZE=thread
stage "tsan build" lowest build_for_suite "$BUILD_DIR-tsan" -L threads "$@"
finish_background
stage "tsan suite" sanitized_suite "tsan suite" "$BUILD_DIR-tsan" -L threads "$@"
