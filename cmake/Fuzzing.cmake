# libFuzzer targets for every reader of bytes that come from outside (the unit, the LAN, host state, preset
# files, the maker's web page). -DMORVEX_FUZZ=ON needs clang; each target becomes a bounded CTest test
# fuzz_<target> (label "fuzz") that runs over its seed corpus in tests/fuzz/corpus/<target>.
option(MORVEX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(MORVEX_FUZZ_SECONDS 15 CACHE STRING "Run time of each fuzz_<target> test in seconds")

if(NOT MORVEX_FUZZ)
    return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MORVEX_FUZZ needs clang with libFuzzer (found ${CMAKE_CXX_COMPILER_ID}): "
                        "configure with CC=clang CXX=clang++")
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles("
    #include <cstddef>
    #include <cstdint>
    extern \"C\" int LLVMFuzzerTestOneInput (const uint8_t*, size_t) { return 0; }" MORVEX_HAS_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT MORVEX_HAS_LIBFUZZER)
    message(FATAL_ERROR "MORVEX_FUZZ: clang cannot link -fsanitize=fuzzer (Debian: install libclang-rt-dev "
                        "of your clang version, scripts/setup.sh does)")
endif()

# Our code (and the framework compiled into it) gives the fuzzers its coverage.
target_compile_options(Morvexv2 PRIVATE -fsanitize=fuzzer-no-link)

# morvex_add_fuzzer(Target SOURCES a.cpp ... [LIBS x y])
#   Builds Target from tests/fuzz/<Target>Fuzz.cpp and registers the test fuzz_<target>.
function(morvex_add_fuzzer target)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    string(TOLOWER ${target} lower)
    set(exe ${target}Fuzz)
    add_executable(${exe} ${F_SOURCES})
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${exe} PRIVATE Morvexv2 ${F_LIBS})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests
        $<TARGET_PROPERTY:Morvexv2,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${exe} PRIVATE $<TARGET_PROPERTY:Morvexv2,COMPILE_DEFINITIONS>)
    add_test(NAME fuzz_${lower}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/fuzz/run_fuzzer.sh $<TARGET_FILE:${exe}>
            ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${lower} ${CMAKE_CURRENT_BINARY_DIR}/fuzz-work/${lower}
            ${MORVEX_FUZZ_SECONDS})
    math(EXPR limit "${MORVEX_FUZZ_SECONDS} * 4 + 60")
    set_tests_properties(fuzz_${lower} PROPERTIES LABELS fuzz TIMEOUT ${limit} SKIP_RETURN_CODE 77)
endfunction()
