#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

    // Takes out of a copy of the state what is not saved: the first child of each runtime list type and the
    // transient root properties. Once per copy: a second call would take out the next child of each type.
    static void stripForSaving (juce::ValueTree& stateCopy);

    // Replaces destData with the block for a stripped copy of the state.
    static void encode (const juce::ValueTree& strippedCopy, juce::MemoryBlock& destData);

    // The saved state, when the block holds one with the root type given.
    static std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes, const juce::Identifier& rootType);

    struct SavedDevice
    {
        juce::String serial;
        juce::String ip;
    };
    static SavedDevice savedDevice (const juce::XmlElement& xml);

    // The parameter values a saved state sets, in its order, each as the normalised value the parameter is set to
    // (snapped to a legal value). PARAM elements without an id, naming no parameter, or whose value is no number
    // are left out; a missing value reads as 0.
    using RestoredValues = std::vector<std::pair<juce::RangedAudioParameter*, float>>;
    static RestoredValues restoredValues (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& apvts);

    // "device_settings.xml" as the root describes it: its place (the root's APPDATA_PATH) and content. Nothing
    // when the root holds no device list, or no absolute folder. Reads the root only.
    struct DeviceSettingsFile
    {
        juce::File folder;
        juce::ValueTree content; // root KOVState
    };
    static std::optional<DeviceSettingsFile> readDeviceSettings (const juce::ValueTree& root);

    // Writes the file whole or not at all (into a temporary file beside it, then moved over it), making its folder
    // when missing; a failure goes unreported. Touches the file system and the given content only: any thread, also
    // several at once.
    static void write (const DeviceSettingsFile& file);
};
} // namespace KOV
