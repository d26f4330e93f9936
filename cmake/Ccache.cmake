# The shared compiler cache, when installed (scripts/setup.sh installs it). Builds run with CCACHE_BASEDIR set to
# the checkout (scripts/test.sh does) so that every clone of the repository shares its entries.
# The cache takes files compiled with a precompiled header (cmake/Precompiled.cmake) only with these sloppiness
# settings: it hashes the precompiled header itself, not the macros or times inside it.
# Its depend mode takes the headers a file read from the dependency list the compiler writes for Ninja anyway,
# where a miss otherwise runs the preprocessor over the file first: a fifth more compile time in a cold build.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(_launcher ${CMAKE_COMMAND} -E env CCACHE_DEPEND=true
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
