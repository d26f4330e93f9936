#pragma once

#include "core/HeldDevice.h"
#include "core/HostStateCodec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace KOV
{
// The host's saved state of an instance, ready on any thread at any time. The message thread keeps a copy of the
// saved part of the state tree current on each change of it (and of the device settings file once a rewrite of the
// device list is done); a save takes that
// copy with the parameters' values of the moment, which change on any thread, and the device whose settings the
// instance holds (the one a restore reads from the block). No save waits for the message thread.
//
// A change made of several writes to the values, the held device and the tree (a preset load, a device choice, a
// restore) runs inside a ScopedChange: meanwhile a save holds the state as it was before the change began.
//
//     HostStateSnapshot saved { apvts, held };   // message thread
//     saved.save (block);                        // any thread
//     { HostStateSnapshot::ScopedChange change (&saved); ... }  // the writes of one change
class HostStateSnapshot : private juce::ValueTree::Listener,
                          private juce::AsyncUpdater
{
public:
    // Message thread. The parameter state and the held device must outlive this object.
    HostStateSnapshot (juce::AudioProcessorValueTreeState& apvts, const HeldDevice& held);
    ~HostStateSnapshot() override;

    // Any thread. Replaces dest with the saved block, and writes "device_settings.xml" when the state holds a
    // device list. Waits only for other threads' copies of a few values, and for the file system.
    void save (juce::MemoryBlock& dest);

    // Takes the device list as it is now into the copy's device settings file, rather than once the message thread
    // is done with its writes of the moment. Message thread.
    void catchUp() { refreshIfPending(); }

    // While alive, saves hold the state as it was when the first of the changes under way began. Any thread but
    // the audio thread; changes may overlap, also on different threads. Does nothing without a snapshot.
    class ScopedChange
    {
    public:
        explicit ScopedChange (HostStateSnapshot* snapshot);
        ~ScopedChange();

    private:
        HostStateSnapshot* const snapshot;
        JUCE_DECLARE_NON_COPYABLE (ScopedChange)
    };

private:
    struct Copy
    {
        juce::ValueTree state; // stripped for saving; its PARAM values are filled in at each save
        std::optional<HostStateCodec::DeviceSettingsFile> file;
    };

    // What one save holds.
    struct Saved
    {
        std::shared_ptr<const Copy> copy;
        std::vector<float> values; // normalised, in the order of `parameters`
        HeldDevice::Device device;
    };

    void beginChange();
    void endChange();
    // With `lock` held.
    Saved takeNow() const;

    // Where the tree may be read: brings the device settings file up to date if the device list has changed since.
    void refreshIfPending();
    // Copies the tree, and the device settings file unless the device list is changing (keepFile): the file never
    // holds half a list.
    void refresh (bool keepFile = false);
    void handleAsyncUpdate() override { refresh(); }
    bool isSaved (const juce::ValueTree& tree, const juce::Identifier& property) const;
    void childrenChanged (const juce::ValueTree& parent);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { childrenChanged (parent); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { childrenChanged (parent); }
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { childrenChanged (parent); }
    void valueTreeRedirected (juce::ValueTree&) override { refresh(); }

    inline static const juce::Identifier paramType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

    juce::ValueTree& root;
    const HeldDevice& held;
    // The parameters by id; fixed once built, so any thread may look them up.
    std::vector<std::pair<juce::String, juce::RangedAudioParameter*>> parameters;

    // Guards the pointer, the changes under way and what they froze: a copy, once published, is never changed.
    mutable std::mutex lock;
    std::shared_ptr<const Copy> current;
    int changesUnderWay = 0;
    std::optional<Saved> frozen; // the state before the changes under way

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostStateSnapshot)
};
} // namespace KOV
