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
// saved part of the state tree (and of the device settings file) current, taken once its writes of the moment are
// done; a save takes that copy with the parameters' values of the moment, which change on any thread, and the
// device whose settings the instance holds (the one a restore reads from the block). No save waits for the
// message thread.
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

    // Takes the tree's writes so far into the copy now, rather than once the message thread is done with its writes
    // of the moment. Message thread.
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

    // Where the tree may be read: makes the copy current if the tree has changed since it was taken.
    void refreshIfPending();
    void refresh();
    void handleAsyncUpdate() override { refresh(); }
    bool isSaved (const juce::ValueTree& tree, const juce::Identifier& property) const;

    // A change of the tree is copied once the message thread is done with its writes of the moment, so that the
    // copy never holds half of them (a rewrite of the device list removes every entry, then appends each).
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { triggerAsyncUpdate(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { triggerAsyncUpdate(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { triggerAsyncUpdate(); }
    void valueTreeRedirected (juce::ValueTree&) override { triggerAsyncUpdate(); }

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
