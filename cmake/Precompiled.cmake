# Precompiled framework headers, with clang. Nearly every test includes JuceHeader.h, i.e. the headers of all the
# framework's modules, and our sources include the modules they use; parsing them is most of the compile time of
# such a file. The test support library precompiles them once for every test and benchmark that links it
# (target_precompile_headers REUSE_FROM: one precompiled header per tree for all test programs); the shared code
# once for its own sources, in unity builds only (cmake/SharedCode.cmake). GCC gains nothing from it here: loading
# its precompiled header of these headers takes about as long as parsing them, so a GCC tree compiles without.
#
# The list holds the framework only (not our modules, not JuceHeader.h itself with its "using namespace juce"), so
# that a file compiles as it did: the headers it includes itself still decide what it sees.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(_pch_default ON)
else()
    set(_pch_default OFF)
endif()
option(MORVEX_PCH "Precompile the framework's headers (default: with clang)" ${_pch_default})

set(MORVEX_PCH_FRAMEWORK
    <juce_audio_utils/juce_audio_utils.h>
    <juce_audio_processors/juce_audio_processors.h>
    <juce_gui_extra/juce_gui_extra.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_graphics/juce_graphics.h>
    <juce_events/juce_events.h>
    <juce_core/juce_core.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_devices/juce_audio_devices.h>)
set(MORVEX_PCH_TESTS ${MORVEX_PCH_FRAMEWORK} <gtest/gtest.h>)

# The framework's module sources (compiled into the targets that link the modules) set their own configuration
# before they include their module's header: they never take a precompiled header, nor share a unity file.
get_target_property(_juce_modules_dir juce::juce_core INTERFACE_JUCE_MODULE_PATH)
file(GLOB _juce_module_sources ${_juce_modules_dir}/*/*.cpp)
set_source_files_properties(${_juce_module_sources} DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTIES
    SKIP_PRECOMPILE_HEADERS ON
    SKIP_UNITY_BUILD_INCLUSION ON)
file(GLOB _our_module_sources ${PROJECT_SOURCE_DIR}/modules/*/*.cpp)
set_source_files_properties(${_our_module_sources} DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON)

# _morvex_sources_left_out(<target> <configuring var> <framework var>): the C++ sources of <target> that
# #define something before their first #include (e.g. JUCE_GUI_BASICS_INCLUDE_XHEADERS), and so configure the
# framework's headers themselves; and those of the framework's modules (or generated, not yet on disk).
function(_morvex_sources_left_out target configuring_var framework_var)
    set(configuring "")
    set(framework "")
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
        if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
        if(source MATCHES "^${_juce_modules_dir}/" OR NOT EXISTS ${source})
            list(APPEND framework ${source})
            continue()
        endif()
        file(STRINGS ${source} directives REGEX "^[ \t]*#[ \t]*(define|include)" LIMIT_COUNT 1)
        if(directives MATCHES "define")
            list(APPEND configuring ${source})
        endif()
    endforeach()
    set(${configuring_var} ${configuring} PARENT_SCOPE)
    set(${framework_var} ${framework} PARENT_SCOPE)
endfunction()

# morvex_skip_pch_where_configured(<target>): a source of <target> that configures the framework's headers
# itself compiles without the precompiled header, which would have included them first.
function(morvex_skip_pch_where_configured target)
    _morvex_sources_left_out(${target} configuring framework)
    foreach(source ${configuring})
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
endfunction()

# morvex_precompile_framework(<target> <header>...): <target> precompiles these headers for its own sources.
function(morvex_precompile_framework target)
    if(NOT MORVEX_PCH)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    # Without the headers' times in it, clang's precompiled header can come from the compiler cache.
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANG_AND_ID:CXX,Clang>:SHELL:-Xclang -fno-pch-timestamp>")
    morvex_skip_pch_where_configured(${target})
endfunction()

# morvex_reuse_test_pch(<target>): a test or benchmark program that links morvex_test_support takes its
# precompiled header (same flags: the support library is compiled as the test programs are).
function(morvex_reuse_test_pch target)
    if(NOT MORVEX_PCH)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM morvex_test_support)
    morvex_skip_pch_where_configured(${target})
endfunction()

# Unity builds (MORVEX_UNITY; scripts/test.sh turns it on in its trees): the shared code's sources and each test
# program's own sources are compiled a few at a time in one file, so that the framework's headers are parsed once
# per batch instead of once per file. That is most of a cold build's time with GCC, which gains little from a
# precompiled header. Left out: the framework's and our modules' sources (each already a file of its own that
# includes its parts) and sources that configure the framework's headers themselves.
option(MORVEX_UNITY "Compile the shared code and each test program in batches of sources" OFF)

# morvex_unity_build(<target> <batch size>)
function(morvex_unity_build target batch)
    if(NOT MORVEX_UNITY)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    _morvex_sources_left_out(${target} configuring framework)
    foreach(source ${configuring} ${framework})
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
endfunction()
