# Sanitizer builds: MORVEX_SANITIZE="address,undefined" or "thread" (empty: off) instruments every target of this
# tree, JUCE's modules included (they compile into our targets; UBSan leaves them out), test hosts and benchmarks
# too.
# Configure such a tree with clang (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); scripts/test.sh does.
set(MORVEX_SANITIZE "" CACHE STRING "Sanitizers for this tree: \"address,undefined\", \"thread\" or empty")
set_property(CACHE MORVEX_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

set(MORVEX_SANITIZER_DIR ${CMAKE_CURRENT_LIST_DIR}/sanitizers)

if(MORVEX_SANITIZE)
    if(NOT MORVEX_SANITIZE MATCHES "^(address,undefined|address|undefined|thread)$")
        message(FATAL_ERROR "MORVEX_SANITIZE: \"${MORVEX_SANITIZE}\" is none of \"address,undefined\" and \"thread\"")
    endif()
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "MORVEX_SANITIZE needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()

    # Frames and lines in every report (line tables are all a report needs, and compile in less time than full
    # debug information); a finding of UBSan stops the test instead of scrolling past. Optimised as the sanitizers'
    # makers advise (-O1, after the build type's level): a third less compile time than -O2 for the framework's
    # largest sources, for tests that mostly wait.
    set(_flags -fsanitize=${MORVEX_SANITIZE} -fno-omit-frame-pointer -fno-optimize-sibling-calls -gline-tables-only -O1)
    if(MORVEX_SANITIZE MATCHES "undefined")
        list(APPEND _flags -fno-sanitize-recover=all)
    endif()

    add_compile_options(${_flags})
    add_link_options(-fsanitize=${MORVEX_SANITIZE})
    # The code under test defines this to step aside where a sanitizer owns the same hooks.
    add_compile_definitions(MORVEX_SANITIZED=1)

    # Every executable and plug-in carries its runtime options and suppression files, so that a test, a host or a
    # binary started by hand reports the same way with nothing set in the environment (which can still add to them).
    add_library(morvex_sanitizer_options OBJECT ${MORVEX_SANITIZER_DIR}/SanitizerOptions.cpp)
    target_compile_definitions(morvex_sanitizer_options PRIVATE MORVEX_SANITIZER_DIR="${MORVEX_SANITIZER_DIR}")
    link_libraries(morvex_sanitizer_options)
    message(STATUS "Sanitizers: ${MORVEX_SANITIZE}")
endif()

# morvex_sanitizer_skip(<test> <sanitizer> REASON <why>): the test cannot run in a tree built with <sanitizer>
# ("address" or "thread"); there it stays listed, disabled. Call it in the test's own folder. This is the one way
# to leave a test out: the tree's declared-not-run.tsv names each such test with its reason, and scripts/test.sh
# fails on any other test that is registered but does not run.
function(morvex_sanitizer_skip test sanitizer)
    cmake_parse_arguments(PARSE_ARGV 2 S "" "REASON" "")
    if(NOT S_REASON OR S_REASON MATCHES "[\t\n]")
        message(FATAL_ERROR "morvex_sanitizer_skip(${test}): give the REASON, on one line")
    endif()
    if(MORVEX_SANITIZE MATCHES "${sanitizer}")
        set_tests_properties(${test} PROPERTIES DISABLED TRUE)
        get_property(earlier GLOBAL PROPERTY MORVEX_NOT_RUN_REASON_${test})
        if(earlier)
            set(S_REASON "${earlier}; ${S_REASON}")
        endif()
        set_property(GLOBAL APPEND PROPERTY MORVEX_DECLARED_NOT_RUN ${test})
        set_property(GLOBAL PROPERTY MORVEX_NOT_RUN_REASON_${test} "${S_REASON}")
        message(STATUS "Sanitizers: ${test} does not run here: ${S_REASON}")
    endif()
endfunction()

# Written once every folder has declared its tests; written in every tree, empty where nothing is left out.
function(morvex_write_declared_not_run)
    get_property(tests GLOBAL PROPERTY MORVEX_DECLARED_NOT_RUN)
    list(REMOVE_DUPLICATES tests)
    set(text "")
    foreach(test IN LISTS tests)
        get_property(reason GLOBAL PROPERTY MORVEX_NOT_RUN_REASON_${test})
        string(APPEND text "${test}\t${reason}\n")
    endforeach()
    file(WRITE ${CMAKE_BINARY_DIR}/declared-not-run.tsv "${text}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL morvex_write_declared_not_run)

# Call once at the end of the top-level list file. The runtime of a sanitizer lives in the executable that
# loads a plug-in, so plug-ins leave its symbols undefined: lift "-Wl,--no-undefined" in this tree only.
# Plug-ins also take the compile-time exclusions of third-party code in ignorelist.txt (UBSan's findings stop the
# process, so run-time suppressions cannot help there): the entries are the framework's plug-in entry points.
# Ninja compiles in the build folder: a path relative to it keeps the compiler cache's key the same in any clone.
function(morvex_sanitizer_finish)
    if(NOT MORVEX_SANITIZE)
        return()
    endif()
    set(_plugin_flags "")
    if(MORVEX_SANITIZE MATCHES "undefined")
        set(_ignorelist ${MORVEX_SANITIZER_DIR}/ignorelist.txt)
        if(CMAKE_GENERATOR MATCHES "Ninja")
            file(RELATIVE_PATH _ignorelist ${CMAKE_BINARY_DIR} ${_ignorelist})
        endif()
        set(_plugin_flags -fsanitize-ignorelist=${_ignorelist})
    endif()
    # The framework's module sources keep AddressSanitizer (a misuse of ours can end up in its code) but take
    # neither UBSan nor the fuzzers' coverage: what UBSan finds there is not ours to mend, and the coverage steers
    # the fuzzers through our readers. This is two thirds of those sources' compile time in this tree.
    set(_framework_flags "")
    if(MORVEX_SANITIZE MATCHES "undefined")
        list(APPEND _framework_flags -fno-sanitize=undefined)
    endif()
    if(MORVEX_FUZZ)
        list(APPEND _framework_flags -fno-sanitize=fuzzer-no-link)
    endif()
    get_target_property(_juce_modules_dir juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    file(GLOB _framework_sources ${_juce_modules_dir}/*/*.cpp)
    # In the AddressSanitizer tree they compile unoptimised, in half the time or less (a quarter for the core
    # module): its suite runs while the next tree builds, and its tests mostly wait on timers, windows and hosts.
    # Not the graphics module, whose pixel loops every window test runs, nor in the ThreadSanitizer tree, whose
    # suite is the test command's last stage, on its own.
    set(_unoptimised_sources "")
    if(MORVEX_SANITIZE MATCHES "address")
        set(_unoptimised_sources ${_framework_sources})
        list(FILTER _unoptimised_sources EXCLUDE REGEX "/juce_graphics/")
    endif()
    set(_dirs ${CMAKE_SOURCE_DIR})
    while(_dirs)
        list(POP_FRONT _dirs _dir)
        get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
        list(APPEND _dirs ${_subdirs})
        if(_framework_flags)
            set_property(SOURCE ${_framework_sources} DIRECTORY ${_dir} APPEND PROPERTY COMPILE_OPTIONS ${_framework_flags})
        endif()
        if(_unoptimised_sources)
            set_property(SOURCE ${_unoptimised_sources} DIRECTORY ${_dir} APPEND PROPERTY COMPILE_OPTIONS -O0)
        endif()
        get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(_t ${_targets})
            get_target_property(_type ${_t} TYPE)
            if(_type STREQUAL "MODULE_LIBRARY" OR _type STREQUAL "SHARED_LIBRARY")
                set_property(TARGET ${_t} APPEND PROPERTY LINK_OPTIONS "-Wl,-z,undefs")
                set_property(TARGET ${_t} APPEND PROPERTY COMPILE_OPTIONS ${_plugin_flags})
            endif()
        endforeach()
    endwhile()
endfunction()
