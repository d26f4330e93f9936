# The test code (tests, benchmarks and their support) keeps line tables only in a GCC RelWithDebInfo tree, the
# test command's first: a failing test's backtrace needs no more, and full debug information is up to half of such
# a file's compile time. The deliverables keep the build type's. Include it at the top of a test code folder.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()
