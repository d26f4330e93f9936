/*
 * Holds the identifiers naming every node type and property of the state tree; each is an inline
 * constant, so every file including this header shares one object, and its text is the key stored
 * in and looked up from the tree.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Names of every type and property of the state tree. Each identifier's text is its own name.
namespace StateIds
{
    // Distinct from DEVICE_PORT, which is the property the device target reads.
    inline const juce::Identifier PORT { "PORT" };
    inline const juce::Identifier METER_IMAGE_INDEX { "METER_IMAGE_INDEX" };
    inline const juce::Identifier NUM_METER_IMAGES { "NUM_METER_IMAGES" };
    inline const juce::Identifier KNOB_RESOLUTION { "KNOB_RESOLUTION" };
    inline const juce::Identifier BRIGHTNESS_SCREEN_LED { "BRIGHTNESS_SCREEN_LED" };
    inline const juce::Identifier BALANCE { "BALANCE" };
    inline const juce::Identifier LIMIT_FPS { "LIMIT_FPS" };
    inline const juce::Identifier PLUGIN_SIZE { "PLUGIN_SIZE" };
    inline const juce::Identifier DUAL_MONO { "DUAL_MONO" };
    inline const juce::Identifier PROTOOLS_IGNORE { "PROTOOLS_IGNORE" };
    inline const juce::Identifier IGNORE_MIX { "IGNORE_MIX" };
    inline const juce::Identifier TCP_QUIT { "TCP_QUIT" };
    inline const juce::Identifier TCP_EXIT { "TCP_EXIT" };
    inline const juce::Identifier SLAVE_CONNECTED_IP { "SLAVE_CONNECTED_IP" };
    inline const juce::Identifier BROADCAST { "BROADCAST" };
    inline const juce::Identifier BROADCAST_DOWN { "BROADCAST_DOWN" };
    // Read into DeviceTarget::name; kept in the host's state but stripped from saved presets and
    // taken from the live tree when one loads.
    inline const juce::Identifier DEVICE_NAME { "DEVICE_NAME" };
    inline const juce::Identifier DEVICE_FINDER { "DEVICE_FINDER" };
    // Read as the device's stream port, 0 when absent; clearDeviceTarget sets it to 0, and it is
    // left out of the host's state.
    inline const juce::Identifier DEVICE_PORT { "DEVICE_PORT" };
    // Names both a root property and the type of each entry node that writeDeviceList puts under
    // DEVICE_IP_LIST.
    inline const juce::Identifier DEVICE_IP { "DEVICE_IP" };
    // The list node that writeDeviceList clears and refills; as a runtime child type, neither host
    // state nor presets carry it.
    inline const juce::Identifier DEVICE_IP_LIST { "DEVICE_IP_LIST" };
    inline const juce::Identifier DEVICE_COUNT { "DEVICE_COUNT" };
    inline const juce::Identifier DEVICE_CHECKER { "DEVICE_CHECKER" };
    inline const juce::Identifier DEVICE_FINDER_RESULT { "DEVICE_FINDER_RESULT" };
    // Raised before or lowered after the target is cleared, depending on SearchAfterClear.
    inline const juce::Identifier DEVICE_FINDER_SEARCHING { "DEVICE_FINDER_SEARCHING" };
    inline const juce::Identifier DEVICE_KOV_TYPE { "DEVICE_KOV_TYPE" };
    inline const juce::Identifier DNAME_ARRAY { "DNAME_ARRAY" };
    inline const juce::Identifier DNAME_ITEM { "DNAME_ITEM" };
    // Set to false whenever clearDeviceTarget forgets the device.
    inline const juce::Identifier CONNECTION { "CONNECTION" };
    inline const juce::Identifier EXIT_LOAD_AND_SAFE { "EXIT_LOAD_AND_SAFE" };
    inline const juce::Identifier SERVER { "SERVER" };
    inline const juce::Identifier SLAVE_INDEX { "SLAVE_INDEX" };
    inline const juce::Identifier IMAGE_PATH { "IMAGE_PATH" };
    inline const juce::Identifier APPDATA_PATH { "APPDATA_PATH" };
    inline const juce::Identifier IP_LOADED { "IP_LOADED" };
    inline const juce::Identifier KONNEKTOR_SKALE { "KONNEKTOR_SKALE" };
    inline const juce::Identifier IMAGE_LEVEL { "IMAGE_LEVEL" };
    inline const juce::Identifier IMAGE_STATE { "IMAGE_STATE" };
    inline const juce::Identifier PLUGIN_HEIGHT { "PLUGIN_HEIGHT" };
    inline const juce::Identifier PLUGIN_WIDTH { "PLUGIN_WIDTH" };
    inline const juce::Identifier BACKGROUND_COLOUR { "BACKGROUND_COLOUR" };
    inline const juce::Identifier FRAME_COLOUR { "FRAME_COLOUR" };
    // Written on each DEVICE_IP entry as well as on the root.
    inline const juce::Identifier SERIAL { "SERIAL" };
    // Rebuilt at run time and left out of host state and presets.
    inline const juce::Identifier SERIAL_ARRAY { "SERIAL_ARRAY" };
    inline const juce::Identifier SERIAL_ARRAY_ITEM { "SERIAL_ARRAY_ITEM" };
    inline const juce::Identifier SERIAL_ALERT_WRONG_SERIAL { "SERIAL_ALERT_WRONG_SERIAL" };
    inline const juce::Identifier TOGGLE_KONNEKTOR_SKALE { "TOGGLE_KONNEKTOR_SKALE" };
    inline const juce::Identifier KNOB_SOLUTION_TOGGLE { "KNOB_SOLUTION_TOGGLE" };
    inline const juce::Identifier IN_SEND_SEQUENCE { "IN_SEND_SEQUENCE" };
    inline const juce::Identifier SEARCHING_DEVICE_NUMBER { "SEARCHING_DEVICE_NUMBER" };
    inline const juce::Identifier PLUGIN_COUNT { "PLUGIN_COUNT" };
    inline const juce::Identifier BYPASS { "BYPASS" };
    inline const juce::Identifier AUTOGAIN { "AUTOGAIN" };
    inline const juce::Identifier MANUAL_OVERRIDE { "MANUAL_OVERRIDE" };
    inline const juce::Identifier INITIALIZED { "INITIALIZED" };
    // Left out of the host's state yet, unlike most other transient properties, kept in presets.
    inline const juce::Identifier COMP { "COMP" };
    // Its text is "22", not its C++ name, so the tree stores the property under that key.
    inline const juce::Identifier ID_22 { "22" };
    inline const juce::Identifier PLUGIN_INIT { "PLUGIN_INIT" };
    inline const juce::Identifier MOUSE_DRAG { "MOUSE_DRAG" };
    inline const juce::Identifier UDP_CONNECTED { "UDP_CONNECTED" };
    inline const juce::Identifier UDP_JSON_DATA { "UDP_JSON_DATA" };
    inline const juce::Identifier UDP_CONNECTION_REASON { "UDP_CONNECTION_REASON" };
    inline const juce::Identifier UDP_JSON_DATA_KNOBS { "UDP_JSON_DATA_KNOBS" };
    inline const juce::Identifier UDP_JSON_DATA_COMP { "UDP_JSON_DATA_COMP" };
    // Read with a default of 80 when the root lacks it.
    inline const juce::Identifier HTTP_PORT { "HTTP_PORT" };
    inline const juce::Identifier ARBITRATION_REASON { "ARBITRATION_REASON" };
} // namespace StateIds
