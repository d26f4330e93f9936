# The shared code: processor, device session, editor and platform layer in one target (Morvexv2), from which the
# framework makes the standalone program and the VST 2 plug-in, and our own wrapper the CLAP plug-in
# (source/clap). Tests and benchmarks link it too.
juce_add_plugin(Morvexv2
    PRODUCT_NAME "Morvexv2"
    COMPANY_NAME "Kovarin"
    VERSION ${PROJECT_VERSION}
    BUNDLE_ID "${MORVEX_CLAP_ID}"
    PLUGIN_MANUFACTURER_CODE Kovr
    PLUGIN_CODE Mvxr
    FORMATS Standalone VST
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST_NUM_MIDI_INS 0
    VST_NUM_MIDI_OUTS 0
    NEEDS_CURL TRUE
    NEEDS_WEB_BROWSER FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Hosts show the file name: no "lib" prefix on the VST 2 plug-in.
set_target_properties(Morvexv2_VST PROPERTIES PREFIX "")

# Every layer's folder under source/; the CLAP wrapper is a target of its own.
file(GLOB_RECURSE MORVEX_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/source/*.cpp)
list(FILTER MORVEX_SOURCES EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/source/clap/")
target_sources(Morvexv2 PRIVATE ${MORVEX_SOURCES})
# Each source of the shared code sees only the headers it includes, so that one missing an include stops every
# build, as it would stop a compiler that has no precompiled header. In unity batches (the test command's sanitizer
# trees) sources share headers all the same, and there the precompiled header saves time.
if(MORVEX_UNITY)
    morvex_precompile_framework(Morvexv2 ${MORVEX_PCH_FRAMEWORK})
endif()
morvex_unity_build(Morvexv2 8)
target_include_directories(Morvexv2 PUBLIC
    ${PROJECT_SOURCE_DIR}/source
    ${PROJECT_SOURCE_DIR}/modules)

target_compile_definitions(Morvexv2 PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    MORVEX_VENDOR_HOST="${MORVEX_VENDOR_HOST}"
    MORVEX_CLAP_ID="${MORVEX_CLAP_ID}")

target_link_libraries(Morvexv2
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_gui_extra
        ${MORVEX_MODULES}
        MorvexResources
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

juce_generate_juce_header(Morvexv2)
