#pragma once

#include "core/HeldDevice.h"
#include "core/HostStateCodec.h"

#include <JuceHeader.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace KOV
{
// The host's saved state of an instance, ready on any thread at any time. The message thread keeps a copy of the
// saved part of the state tree (and of the device settings file) current on each change of it; a save takes that
// copy with the parameters' values of the moment, which change on any thread, and the device whose settings the
// instance holds (the one a restore reads from the block). No save waits for the message thread.
//
//     HostStateSnapshot saved { apvts, held };   // message thread, once the tree has its first properties
//     saved.save (block);                  // any thread
class HostStateSnapshot : private juce::ValueTree::Listener
{
public:
    // Message thread. The parameter state and the held device must outlive this object.
    HostStateSnapshot (juce::AudioProcessorValueTreeState& apvts, const HeldDevice& held);
    ~HostStateSnapshot() override;

    // Any thread. Replaces dest with the saved block, and writes "device_settings.xml" when the state holds a
    // device list. Waits only for another thread's copy of one pointer, and for the file system.
    void save (juce::MemoryBlock& dest) const;

private:
    struct Copy
    {
        juce::ValueTree state; // stripped for saving; its PARAM values are filled in at each save
        std::optional<HostStateCodec::DeviceSettingsFile> file;
    };

    void refresh();
    bool isSaved (const juce::ValueTree& tree, const juce::Identifier& property) const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { refresh(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { refresh(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { refresh(); }
    void valueTreeRedirected (juce::ValueTree&) override { refresh(); }

    inline static const juce::Identifier paramType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

    juce::ValueTree& root;
    const HeldDevice& held;
    // The parameters by id; fixed once built, so any thread may look them up.
    std::vector<std::pair<juce::String, juce::RangedAudioParameter*>> parameters;

    mutable std::mutex lock; // guards the pointer only: a copy, once published, is never changed
    std::shared_ptr<const Copy> current;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostStateSnapshot)
};
} // namespace KOV
