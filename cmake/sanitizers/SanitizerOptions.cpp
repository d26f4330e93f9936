// Runtime options of the sanitizers, read by their runtimes before main: a finding ends the process with a
// failure, and the suppression files beside this one apply. Options in the environment are read after these.

#define MORVEX_NO_SANITIZE __attribute__ ((no_sanitize ("address", "undefined", "thread"), used, visibility ("default")))

extern "C"
{
MORVEX_NO_SANITIZE const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:"
           "halt_on_error=1:print_suppressions=0";
}

MORVEX_NO_SANITIZE const char* __lsan_default_options()
{
    return "suppressions=" MORVEX_SANITIZER_DIR "/lsan.supp:print_suppressions=0";
}

MORVEX_NO_SANITIZE const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1:suppressions=" MORVEX_SANITIZER_DIR "/ubsan.supp";
}

MORVEX_NO_SANITIZE const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1:print_suppressions=0:"
           "suppressions=" MORVEX_SANITIZER_DIR "/tsan.supp";
}
}
