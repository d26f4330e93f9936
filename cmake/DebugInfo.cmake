# Debug information that the tools of this system read: Valgrind 3.19 (Debian 12) cannot read clang 14's default
# DWARF 5 and gives up on the whole program, so clang writes DWARF 4. GCC's DWARF 5 it reads.
add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,Clang>:-gdwarf-4> $<$<COMPILE_LANG_AND_ID:C,Clang>:-gdwarf-4>)
