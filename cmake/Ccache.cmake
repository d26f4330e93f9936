# The shared compiler cache, when installed (scripts/setup.sh installs it). Builds run with CCACHE_BASEDIR set to
# the checkout (scripts/test.sh does) so that every clone of the repository shares its entries.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()
