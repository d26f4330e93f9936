# How the test code compiles in a GCC RelWithDebInfo tree (the test command's first): with line tables only, all a
# failing test's backtrace needs (full debug information is up to half of such a file's compile time). The code under
# test is the shared code, compiled as the deliverables are; the tests' own code needs no optimisation either
# (morvex_test_code_flags(UNOPTIMISED)), unlike the benchmarks and the support they time our code through.
# Call it at the top of a test code folder; the clang trees set their own (cmake/Sanitizers.cmake).
function(morvex_test_code_flags)
    cmake_parse_arguments(PARSE_ARGV 0 F "UNOPTIMISED" "" "")
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    set(flags -g1)
    if(F_UNOPTIMISED)
        list(APPEND flags -Og)
    endif()
    foreach(flag IN LISTS flags)
        set_property(DIRECTORY APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:${flag}>)
    endforeach()
endfunction()
