#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace KOV
{
// The device an instance talks to, as its state tree last named it.
struct DeviceTarget
{
    juce::String address; // DEVICE_IP
    juce::String serial;  // SERIAL
    int port = 0;         // DEVICE_PORT, the device's stream port
    int httpPort = 80;    // HTTP_PORT
    juce::String name;    // DEVICE_NAME
};

// Keeps a DeviceTarget of a state tree's root for threads that must not touch the tree. It follows the root
// on the message thread (its listener, and a redirect of the tree object it was given) and swaps in a new
// immutable snapshot whenever one of the five properties changes; any thread reads the latest snapshot.
//
//     DeviceTargetSource target { state };        // message thread
//     const auto ip = target.get()->address;       // any thread
class DeviceTargetSource : private juce::ValueTree::Listener
{
public:
    // Message thread. The tree object must outlive this one.
    explicit DeviceTargetSource (juce::ValueTree& root);
    ~DeviceTargetSource() override;

    // Any thread, never null. Holds a spin lock only for the copy of one pointer; never allocates.
    std::shared_ptr<const DeviceTarget> get() const;

private:
    void refresh();
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    juce::ValueTree& root;
    mutable juce::SpinLock lock;
    std::shared_ptr<const DeviceTarget> current;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceTargetSource)
};
} // namespace KOV
