# The compiler: clang, which scripts/setup.sh installs and every tree of the test command builds with, unless the
# caller chose one (CC/CXX, or CMAKE_C_COMPILER/CMAKE_CXX_COMPILER). It compiles the framework in about half of
# GCC's time. Included before project(), where the choice is still open; without clang the default compiler stays.
if(NOT DEFINED CMAKE_CXX_COMPILER AND NOT DEFINED ENV{CXX} AND NOT DEFINED CMAKE_C_COMPILER AND NOT DEFINED ENV{CC})
    find_program(MORVEX_CLANGXX clang++)
    find_program(MORVEX_CLANG clang)
    if(MORVEX_CLANGXX AND MORVEX_CLANG)
        set(CMAKE_C_COMPILER ${MORVEX_CLANG})
        set(CMAKE_CXX_COMPILER ${MORVEX_CLANGXX})
    endif()
endif()
