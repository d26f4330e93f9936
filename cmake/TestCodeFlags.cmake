# How the test code compiles. In a RelWithDebInfo tree without sanitizers (the test command's first): with line
# tables only, all a failing test's backtrace needs (full debug information is up to half of such a file's compile
# time). The code under test is the shared code, compiled as the deliverables are; the tests' own code needs no
# further optimisation either (morvex_test_code_flags(UNOPTIMISED)), unlike the benchmarks and the support they
# time our code through. Clang keeps an optimising level there, as the test support's precompiled header was built
# with one. In the sanitizer trees all test code, the benchmarks' included, compiles unoptimised, at the one level
# of the precompiled header they share: its compile time halves, the tests mostly wait, and the code under test
# keeps the tree's level (cmake/Sanitizers.cmake). Call it at the top of a test code folder.
function(morvex_test_code_flags)
    cmake_parse_arguments(PARSE_ARGV 0 F "UNOPTIMISED" "" "")
    if(MORVEX_SANITIZE)
        set_property(DIRECTORY APPEND PROPERTY COMPILE_OPTIONS -O0)
        return()
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(flags -g1)
        set(unoptimised -Og)
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(flags -gline-tables-only)
        set(unoptimised -O1)
    else()
        return()
    endif()
    if(F_UNOPTIMISED)
        list(APPEND flags ${unoptimised})
    endif()
    foreach(flag IN LISTS flags)
        set_property(DIRECTORY APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:${flag}>)
    endforeach()
endfunction()
