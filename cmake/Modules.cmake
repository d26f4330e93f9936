# Our own JUCE modules: the device networking.
set(MORVEX_MODULES kov_tcp_ip kov_broadcast kov_device_finder)
foreach(mod ${MORVEX_MODULES})
    juce_add_module(${PROJECT_SOURCE_DIR}/modules/${mod})
endforeach()
