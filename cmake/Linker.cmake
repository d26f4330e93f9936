# LLVM's linker when the compiler can use it (scripts/setup.sh installs Debian's lld): every test program links
# the whole shared code with its debug information, and lld does that in about a third of the time of the default
# linker.
option(MORVEX_USE_LLD "Link with lld where available" ON)
if(MORVEX_USE_LLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld MORVEX_HAS_LLD)
    if(MORVEX_HAS_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()
