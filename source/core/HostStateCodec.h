#pragma once

#include <JuceHeader.h>

#include <memory>
#include <optional>

namespace KOV
{
// The host's saved state of an instance: the state tree without the device lists and the properties that only
// describe the running session, as the framework's binary XML block ("VC2!"). Also writes the device list file
// beside the user's data. Stateless; every function may be called on any thread for a tree that thread may read.
class HostStateCodec
{
public:
    // The root properties that are not saved.
    static const juce::Array<juce::Identifier>& getTransientPropertyIds();

    // Replaces destData with the block for a copy of the state (the copy is stripped in place).
    static void encode (juce::ValueTree stateCopy, juce::MemoryBlock& destData);

    // The saved state, when the block holds one with the root type given.
    static std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes, const juce::Identifier& rootType);

    struct SavedDevice
    {
        juce::String serial;
        juce::String ip;
    };
    static SavedDevice savedDevice (const juce::XmlElement& xml);

    // "device_settings.xml" as the root describes it: its place (the root's APPDATA_PATH) and content. Nothing
    // when the root holds no device list, or no absolute folder. Reads the root only.
    struct DeviceSettingsFile
    {
        juce::File folder;
        std::unique_ptr<juce::XmlElement> xml;
    };
    static std::optional<DeviceSettingsFile> readDeviceSettings (const juce::ValueTree& root);

    // Writes the file, making its folder when missing; a failure goes unreported. Touches the file system only.
    static void write (const DeviceSettingsFile& file);

    // Both: writes "device_settings.xml" into the root's APPDATA_PATH when the root holds a device list.
    static void writeDeviceSettingsFile (const juce::ValueTree& root);
};
} // namespace KOV
