# The tests' tools and the one helper that declares a test. Every tool here is installed by scripts/setup.sh; a
# missing one stops the configuration rather than dropping or changing a test.
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Threads REQUIRED)
find_package(X11 REQUIRED)
enable_testing()

# morvex_require_program(<variable> <program> <Debian package>)
function(morvex_require_program variable program package)
    find_program(${variable} ${program})
    if(NOT ${variable})
        message(FATAL_ERROR "${program} not found: install the Debian package ${package} (scripts/setup.sh does)")
    endif()
endfunction()

morvex_require_program(XVFB_RUN xvfb-run xvfb)
morvex_require_program(XAUTH_PROGRAM xauth xauth)
morvex_require_program(UNSHARE_PROGRAM unshare util-linux)
morvex_require_program(IP_PROGRAM ip iproute2)
morvex_require_program(EVILWM_PROGRAM evilwm evilwm)
morvex_require_program(XEPHYR_PROGRAM Xephyr xserver-xephyr)
morvex_require_program(XPROP_PROGRAM xprop x11-utils)
morvex_require_program(XWININFO_PROGRAM xwininfo x11-utils)
morvex_require_program(VALGRIND_PROGRAM valgrind valgrind)
morvex_require_program(PYTHON3_PROGRAM python3 python3)
morvex_require_program(OPENSSL_PROGRAM openssl openssl)
morvex_require_program(ARDOUR_LUA ardour7-lua ardour)

# The hosts' own plug-in scanners.
set(ARDOUR_LIB_DIR /usr/lib/ardour7 CACHE PATH "Folder of Ardour's libraries and VST 2 scanner")
set(QTRACTOR_PLUGIN_SCAN /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
    CACHE FILEPATH "qtractor's plug-in scanner")
if(NOT EXISTS ${ARDOUR_LIB_DIR}/ardour-vst-scanner)
    message(FATAL_ERROR "Ardour's VST scanner not found in ${ARDOUR_LIB_DIR}: install the Debian package ardour "
                        "(scripts/setup.sh does) or set ARDOUR_LIB_DIR")
endif()
if(NOT EXISTS ${QTRACTOR_PLUGIN_SCAN})
    message(FATAL_ERROR "qtractor's plug-in scanner ${QTRACTOR_PLUGIN_SCAN} not found: install the Debian package "
                        "qtractor (scripts/setup.sh does) or set QTRACTOR_PLUGIN_SCAN")
endif()

set(MORVEX_TEST_SUPPORT_DIR ${PROJECT_SOURCE_DIR}/tests/support)
# Wider than the front panel at half size (1293 pixels) with a window manager's frame around it.
set(MORVEX_TEST_SCREEN "1920x1080x24")

# morvex_add_test(<name>
#     SOURCES <file>...  |  COMMAND <program> [<argument>...]
#     [GUI] [NETWORK] [WINDOW_MANAGER] [NO_MAIN] [SERIAL] [NO_THREADS] [SCREEN <width>x<height>x<depth>]
#     [ARGS <argument>...] [LIBS <library>...] [LABELS <label>...] [ENVIRONMENT <NAME=value>...] [TIMEOUT <s>]
#     [SHARDS <n>])
#
#   SOURCES         builds the test program <name> from these files with the shared code, the test support and
#                   GoogleTest; its main (tests/support/TestMain.cpp, compiled once: morvex_test_main) enters a private
#                   network first thing.
#   NO_MAIN         the sources bring their own main (which must enter the private network itself).
#   COMMAND         runs this instead (a test host, a script, another test's program); it runs inside a fresh
#                   network namespace with only loopback (tests/support/in_private_network.sh).
#   GUI             on an Xvfb screen of its own (MORVEX_TEST_SCREEN); label "gui".
#   SCREEN          a screen of this size in place of MORVEX_TEST_SCREEN (implies GUI).
#   WINDOW_MANAGER  also with a window manager managing that screen (implies GUI); label "window-manager".
#   NETWORK         talks over sockets (to simulated units, test peers, test hosts); label "network", so that
#                   `ctest -L network` runs every such test.
#   SERIAL          runs alone (the protocol's own waits are timed, or figures come from the run).
#   NO_THREADS      the test never starts a thread: it is declared not to run in the ThreadSanitizer tree
#                   (morvex_sanitizer_skip), which has nothing to watch in it.
#   ARGS            appended to the program's arguments.
#   SHARDS          a long GoogleTest program: registered as <n> tests <name>_<i>_of_<n>, each running every n-th
#                   case (GoogleTest's sharding), so that CTest runs them side by side rather than one of them
#                   holding up the end of a suite.
#
# A test that is not GUI has no X display at all (DISPLAY names none).
# Every test runs with its own emptied home, data and configuration folders under
# <build>/test-homes/<name> (tests/support/with_private_folders.sh); processes it starts inherit them.
# Exit code 77 reads as skipped; the test mains end with it when a GoogleTest case skipped itself
# (tests/support/RunAllTests.h). scripts/test.sh lists the skipped tests, and with CI set fails the run on them;
# it fails on a test left out any other way (a DISABLED property, say) unless morvex_sanitizer_skip declares it.
# TIMEOUT defaults to 300 seconds.
function(morvex_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 T "GUI;NETWORK;WINDOW_MANAGER;NO_MAIN;SERIAL;NO_THREADS" "TIMEOUT;SCREEN;SHARDS"
        "SOURCES;COMMAND;ARGS;LIBS;LABELS;ENVIRONMENT")
    if(T_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "morvex_add_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
    endif()
    if((T_SOURCES AND T_COMMAND) OR (NOT T_SOURCES AND NOT T_COMMAND))
        message(FATAL_ERROR "morvex_add_test(${name}): give either SOURCES or COMMAND")
    endif()
    if(T_COMMAND AND (T_NO_MAIN OR T_LIBS))
        message(FATAL_ERROR "morvex_add_test(${name}): NO_MAIN and LIBS go with SOURCES")
    endif()

    set(cmd)
    if(T_SOURCES)
        add_executable(${name} ${T_SOURCES})
        target_link_libraries(${name} PRIVATE Morvexv2 morvex_test_support ${T_LIBS})
        if(NOT T_NO_MAIN)
            target_link_libraries(${name} PRIVATE morvex_test_main)
        endif()
        morvex_reuse_test_pch(${name})
        morvex_unity_build(${name} 0)
        list(APPEND cmd $<TARGET_FILE:${name}>)
    else()
        list(APPEND cmd ${MORVEX_TEST_SUPPORT_DIR}/in_private_network.sh)
    endif()

    set(labels ${T_LABELS})
    if(T_WINDOW_MANAGER)
        set(T_GUI TRUE)
        list(APPEND labels window-manager)
    endif()
    if(T_SCREEN)
        set(T_GUI TRUE)
    else()
        set(T_SCREEN ${MORVEX_TEST_SCREEN})
    endif()
    if(T_GUI)
        list(APPEND labels gui)
        # -noreset: a bare server resets whenever its last client leaves, and a test opening its next
        # connection in that moment is refused.
        set(display ${XVFB_RUN} -a -s "-noreset -screen 0 ${T_SCREEN}")
        if(T_WINDOW_MANAGER)
            list(APPEND display sh ${MORVEX_TEST_SUPPORT_DIR}/with_window_manager.sh)
        endif()
        if(T_SOURCES)
            list(PREPEND cmd ${display})
        else()
            list(APPEND cmd ${display})
        endif()
    endif()
    if(T_NETWORK)
        list(APPEND labels network)
    endif()
    if(T_COMMAND)
        list(APPEND cmd ${T_COMMAND})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()

    if(NOT T_SHARDS)
        set(tests ${name})
        set(shard_environments "")
    else()
        set(tests "")
        set(shard_environments "")
        math(EXPR last "${T_SHARDS} - 1")
        foreach(index RANGE ${last})
            math(EXPR number "${index} + 1")
            list(APPEND tests ${name}_${number}_of_${T_SHARDS})
            list(APPEND shard_environments "GTEST_TOTAL_SHARDS=${T_SHARDS}|GTEST_SHARD_INDEX=${index}")
        endforeach()
    endif()

    foreach(test IN LISTS tests)
        add_test(NAME ${test}
            COMMAND sh ${MORVEX_TEST_SUPPORT_DIR}/with_private_folders.sh ${PROJECT_BINARY_DIR}/test-homes/${test}
                    ${cmd} ${T_ARGS})
        set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${T_TIMEOUT})
        if(labels)
            set_tests_properties(${test} PROPERTIES LABELS "${labels}")
        endif()
        set(environment ${T_ENVIRONMENT})
        if(NOT T_GUI)
            # A name X cannot open. Left empty, the framework falls back to :0, which may be another test's
            # server (the two-display helper's servers take the lowest free numbers) that goes away under it.
            list(APPEND environment DISPLAY=none)
        endif()
        if(shard_environments)
            list(POP_FRONT shard_environments shard)
            string(REPLACE "|" ";" shard "${shard}")
            list(APPEND environment ${shard})
        endif()
        if(environment)
            set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
        endif()
        if(T_SERIAL)
            set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)
        endif()
        if(T_NO_THREADS)
            morvex_sanitizer_skip(${test} thread REASON "starts no thread: nothing for ThreadSanitizer to watch")
        endif()
    endforeach()
endfunction()

# morvex_add_benchmark(<name> SOURCES <file>... [NO_MAIN] [GUI] [NETWORK] [ARGS <argument>...] [LIBS <library>...]
#                      [ENVIRONMENT <NAME=value>...] [TIMEOUT <s>])
#   A Google Benchmark program. Its main is tests/support/BenchmarkMain.cpp (morvex_benchmark_main; it defines
#   BenchmarkMain::runBenchmarks) unless NO_MAIN. CTest runs it briefly with ARGS (label "benchmark") so that it
#   stays working; it asserts no timing. Benchmarks carry the label "benchmark" only (not "network"), so that a soak
#   of the network tests leaves them out.
function(morvex_add_benchmark name)
    cmake_parse_arguments(PARSE_ARGV 1 B "NO_MAIN;GUI;NETWORK" "TIMEOUT" "SOURCES;ARGS;LIBS;ENVIRONMENT")
    if(B_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "morvex_add_benchmark(${name}): unknown arguments ${B_UNPARSED_ARGUMENTS}")
    endif()
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE morvex_test_peers benchmark::benchmark ${B_LIBS})
    if(NOT B_NO_MAIN)
        target_link_libraries(${name} PRIVATE morvex_benchmark_main)
    endif()
    if(morvex_test_support IN_LIST B_LIBS)
        morvex_reuse_test_pch(${name})
    endif()
    morvex_unity_build(${name} 0)
    set(options)
    foreach(option GUI NETWORK)
        if(B_${option})
            list(APPEND options ${option})
        endif()
    endforeach()
    if(NOT B_TIMEOUT)
        set(B_TIMEOUT 300)
    endif()
    morvex_add_test(${name} COMMAND $<TARGET_FILE:${name}> ${options} ARGS ${B_ARGS} LABELS benchmark
        ENVIRONMENT ${B_ENVIRONMENT} TIMEOUT ${B_TIMEOUT})
endfunction()
