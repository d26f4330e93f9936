#!/usr/bin/env bash
# Installs what is missing; configures the first tree as the README's commands configure theirs and builds it;
# starts the README's run command, bounded, and checks that the program reached its simulated unit; runs every test
# once. Then, unless MORVEX_SANITIZERS=0 (for a
# quick local run; CI runs them), the whole suite once more built with AddressSanitizer and
# UndefinedBehaviorSanitizer, together with the libFuzzer targets' bounded runs (label "fuzz"), and once more built
# with ThreadSanitizer. Any failure or sanitizer finding fails the run.
# Every test a suite selects must run, but for those its tree declares not to run, each with its reason
# (morvex_sanitizer_skip, NO_THREADS in the ThreadSanitizer tree; CTest: "Disabled"): any other test left out
# fails the run (scripts/not-run.py), and so does a suite whose results cannot be read. A test that ends with the
# skip code 77 (CTest: "Skipped": a missing tool, display or network namespace, or a GoogleTest case that skipped
# itself) is allowed locally; with CI set (CI=true; .ci/run sets it), it fails the run. The closing lines say, for
# each suite, what did not run and why, and how many tests passed.
# The sanitizer trees build only what their suites run, each while the suite before it runs. Each stage says how
# long it took.
#   BUILD_DIR (build), JOBS (compile jobs), TEST_JOBS (tests at a time), BUILD_TYPE, RUN_SECONDS (the run command's
#   bound); the sanitizer trees are "$BUILD_DIR-asan" and "$BUILD_DIR-tsan".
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
# Tests at a time: twice the processors, since the tests mostly wait (on the protocol's own timers, on windows and
# hosts); those whose waits are timed run alone (SERIAL in cmake/Testing.cmake).
TEST_JOBS=${TEST_JOBS:-$((2 * JOBS))}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}

stage() # stage NAME COMMAND...: runs it and says how long it took, on the clock and on the processors
{
    local name=$1
    shift
    local TIMEFORMAT="test.sh: $name: %0R s (processor time: user %0U s, system %0S s)"
    time "$@"
}

# The first tree is configured exactly as the README's commands configure theirs (the run command, the hand build
# and the install from it), so that what a user builds is what this builds, tests and runs: each source compiled
# on its own, the CLAP plug-in as installed. The sanitizer trees add unity builds, which take much less time
# (cmake/Precompiled.cmake), and CLAP's thread checks.
configure_as_readme() # configure_as_readme DIR
{
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE"
}
configure_sanitized() # configure_sanitized DIR [OPTION...]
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
    targets=$(python3 scripts/suite-targets.py "$dir" "$@") || return 1
    [ -n "$targets" ] || { echo "test.sh: the selected tests need nothing built in $dir"; return 0; }
    # shellcheck disable=SC2086 # one target a line
    cmake --build "$dir" -j "$JOBS" --target $targets || return 1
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

# The closing lines go to a file, since a suite in the background writes them from a process of its own. Then one
# adds up the suites that ran, and a last one says when the run fails.
closing=$(mktemp)
close_run()
{
    local status=$?
    finish_background || true
    cat "$closing"
    awk '/^test\.sh: .*: [0-9]+ passed, [0-9]+ failed, [0-9]+ not run$/ { p += $(NF - 6); f += $(NF - 4); n++ }
         END { if (n) printf "test.sh: %d passed, %d failed\n", p, f }' "$closing"
    rm -f "$closing"
    [ "$status" -eq 0 ] || echo "test.sh: the run fails (exit code $status)"
}
trap close_run EXIT

# Every return code is checked by hand here: a caller's "|| rc=$?" turns off set -e inside.
suite() # suite NAME DIR [CTEST-ARG...]: runs the tests in DIR; fails when one failed or was left out undeclared
{
    local name=$1 dir rc=0 checked=0 junit listing report
    dir=$(cd "$2" && pwd) || return 1
    shift 2
    junit=$dir/Testing/Temporary/not-run.xml
    listing=$dir/Testing/Temporary/registered.json
    mkdir -p "$dir/Testing/Temporary" || return 1
    rm -f "$junit" "$listing"
    # What the selection registers, as against what ran: a test in neither the results nor the declared
    # exceptions has been left out all the same.
    in_dir "$dir" ctest --show-only=json-v1 "$@" > "$listing" || rm -f "$listing"
    in_dir "$dir" ctest --no-tests=error --output-on-failure -j "$TEST_JOBS" --output-junit "$junit" "$@" || rc=$?
    local allow=()
    is_ci || allow=(--allow-skips)
    report=$(python3 scripts/not-run.py "${allow[@]}" "$junit" "$listing" "$dir/declared-not-run.tsv") || checked=$?
    [ -n "$report" ] || report="FAIL scripts/not-run.py said nothing (exit code $checked)"
    while IFS= read -r line; do echo "test.sh: $name: $line"; done <<< "$report" >> "$closing"
    if [ "$checked" -ne 0 ]; then
        echo "test.sh: $name: not every selected test ran, or its results cannot be read (closing lines)"
        return 1
    fi
    return $rc
}

# The README's run command, as a user types it, bounded: the standalone program, in its network sandbox beside one
# simulated unit, must have asked that unit who it is ("/dinfo") and for its stream port ("/info").
run_command() # run_command LOG
{
    local log=$1 rc=0
    # On a virtual screen (Xvfb), not on the display of whoever runs the tests.
    env -u DISPLAY BUILD_DIR="$BUILD_DIR" bash scripts/run.sh --seconds "$RUN_SECONDS" > "$log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ]; then
        cat "$log"
        echo "test.sh: run command: FAIL scripts/run.sh --seconds $RUN_SECONDS ended with exit code $rc" | tee -a "$closing"
        return 1
    fi
    local asked
    for request in /dinfo /info; do
        if ! grep -q "^GET $request from " "$log"; then
            cat "$log"
            echo "test.sh: run command: FAIL the standalone program never asked its unit for $request" | tee -a "$closing"
            return 1
        fi
    done
    asked=$(grep -c '^GET ' "$log")
    echo "test.sh: run command: the standalone program reached its unit ($asked requests in $RUN_SECONDS s)" >> "$closing"
}
RUN_SECONDS=${RUN_SECONDS:-15}

# The first tree's checks: the run command, then its suite.
first_tree_checks()
{
    local rc=0
    stage "run command" run_command "$BUILD_DIR/run-command.log" || rc=$?
    stage "suite" suite "suite" "$BUILD_DIR" "$@" || rc=$?
    return $rc
}

stage "layers" bash scripts/check-layers.sh
configure_as_readme "$BUILD_DIR"
stage "build" cmake --build "$BUILD_DIR" -j "$JOBS"
if [ "${MORVEX_SANITIZERS:-1}" = 0 ]; then
    first_tree_checks "$@"
    exit 0
fi
in_background "run command and suite" first_tree_checks "$@"

# A sanitizer's report fails the run even where the test's own result did not show it (a report in a child
# process, or in a test that exits through a path that hides it).
sanitized_suite() # sanitized_suite NAME DIR [CTEST-ARG...]
{
    local name=$1 dir=$2 rc=0
    shift 2
    local log=$dir/Testing/Temporary/LastTest.log found=0
    suite "$name" "$dir" "$@" || rc=$?
    grep -aE "ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:" "$log" || found=$?
    case $found in
        0) echo "test.sh: $name: sanitizer reports (above; whole output in $log)" | tee -a "$closing"; return 1 ;;
        1) return $rc ;;
        *) echo "test.sh: $name: FAIL cannot read $log" | tee -a "$closing"; return 1 ;;
    esac
}

clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
read -r -a asan_extra <<< "${MORVEX_ASAN_CMAKE_ARGS:-}"
configure_sanitized "$BUILD_DIR-asan" "${clang[@]}" -DMORVEX_SANITIZE=address,undefined -DMORVEX_FUZZ=ON "${asan_extra[@]}"
stage "asan build" lowest build_for_suite "$BUILD_DIR-asan" "$@"
finish_background
in_background "asan suite" sanitized_suite "asan suite" "$BUILD_DIR-asan" "$@"

configure_sanitized "$BUILD_DIR-tsan" "${clang[@]}" -DMORVEX_SANITIZE=thread
stage "tsan build" lowest build_for_suite "$BUILD_DIR-tsan" "$@"
finish_background
stage "tsan suite" sanitized_suite "tsan suite" "$BUILD_DIR-tsan" "$@"
