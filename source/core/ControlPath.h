#pragma once

#include "core/ControlLayout.h"
#include "core/HeldDevice.h"
#include "core/ParameterHandOver.h"
#include "network/KnobBatchProcessor.h"
#include "state/DeviceTarget.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace KOV
{
// Where control values leave for the device, and the clock the echo window is measured on.
class ControlOutlet
{
public:
    virtual ~ControlOutlet() = default;
    // Any thread but the audio thread.
    virtual void queueForDevice (const juce::String& id, float value, const juce::String& ip, int port) = 0;
    // Between these, values queued wait, and leave together when the last hold is released. Any thread but the
    // audio thread, in pairs.
    virtual void holdRequests() {}
    virtual void releaseRequests() {}
    // Any thread; lock-free.
    virtual juce::int64 echoClockMs() const = 0;
};

// The real outlet: the control sender, and the framework's millisecond counter widened.
class DeviceControlOutlet final : public ControlOutlet
{
public:
    void queueForDevice (const juce::String& id, float value, const juce::String& ip, int port) override;
    void holdRequests() override { knobSender.holdRequests(); }
    void releaseRequests() override { knobSender.releaseRequests(); }
    juce::int64 echoClockMs() const override;

private:
    KnobBatchProcessor knobSender;
};

// The two-way path between the parameters and the device's controls. Outward: a parameter change passes the
// initial-sync and echo gates, is handed over to the process's ticker when it comes on a thread that may not send
// (any but the message thread), and the parameter's value is sent and offered to the other instances unless the
// held-device gates stop it. Whatever order the threads run in, the last value queued for a control is its
// parameter's last value. Inward: a peer's change and the device's stream reports become parameter values (marked
// as echoes), override flags and the meter value.
class ControlPath
{
public:
    using Mirror = std::function<void (const juce::String& ip, int index, float value)>;

    // Message thread. The parameter state and the held device must outlive this object.
    ControlPath (juce::AudioProcessorValueTreeState& apvts, const HeldDevice& held, std::unique_ptr<ControlOutlet> outlet,
                 Mirror mirror);

    // The copy of the device target that threads other than the message thread read; until it is given, the target
    // is empty. Message thread, once, before the instance is in use; the source must outlive this object.
    void followTarget (const DeviceTargetSource& source) noexcept { target = &source; }

    // Stops parked changes from being sent; the owner calls it first thing when it goes. When it returns, none is
    // being sent. Any thread but the process ticker's.
    void stop()
    {
        stopped = true;
        handOver.detach();
    }

    // Follows PLUGIN_INIT of the root (until the first call, the initial sync is on). Message thread.
    void refreshInitialSync();

    // The parameter listener's part. Any thread: off the message thread it is lock-free and allocation-free (the
    // change is handed over).
    void parameterChanged (const juce::String& parameterID, float newValue);
    // Any thread but the audio thread; queues without any gate.
    void queueForDevice (const juce::String& id, float value, const juce::String& ip, int port);
    // Every automatable parameter's value to the device at ip, on the target's HTTP port. Message thread.
    void pushAllParametersToDevice (const juce::String& ip);

    // Gates, any thread.
    bool isSendingHeld() const;
    bool isOtherDeviceInState() const;
    void markEcho (int index);

    // Inward. Message thread.
    void applyPeerKnobChange (const juce::String& ip, int index, float value);
    void applyDeviceJson (const juce::String& text, const juce::String& ip);
    void applyDeviceValue (int index, float value);
    void applyKnobValue (int index, float value);

    ControlOutlet& getOutlet() const noexcept { return *outlet; }

    // While alive, the values queued for the device (from any thread) wait, and leave together, in one request,
    // when it goes: for a change of many values at once, which an idle sender would otherwise split in two by
    // sending the first at once. Not the audio thread.
    class ScopedBatch
    {
    public:
        explicit ScopedBatch (ControlPath& p) : path (p) { path.outlet->holdRequests(); }
        ~ScopedBatch() { path.outlet->releaseRequests(); }

    private:
        ControlPath& path;
        JUCE_DECLARE_NON_COPYABLE (ScopedBatch)
    };

    // While alive, the device's reports set none of the given controls (their override flags, the meter and the end
    // of the initial sync go on as usual): a restore's values, which its host has held since the restore returned,
    // stand over the stored report that the restore's initial sync takes in. Message thread.
    class ScopedKeptValues
    {
    public:
        ScopedKeptValues (ControlPath& p, const std::vector<int>& indices) : path (p)
        {
            for (const auto index : indices)
                if (index >= 0 && index < ControlLayout::numControlSlots)
                    path.keptFromReports[(size_t) index] = true;
        }
        ~ScopedKeptValues() { path.keptFromReports.fill (false); }

    private:
        ControlPath& path;
        JUCE_DECLARE_NON_COPYABLE (ScopedKeptValues)
    };

    static constexpr juce::int64 echoWindowMs = 50;

private:
    // After the gates that the listener applies: the held check, then the value the control's parameter holds now
    // is queued for the device and mirrored. The message thread or the process ticker's; may block for another
    // send of this path.
    void sendLatestValue (int index);
    bool isEchoWindowOpen (int index) const;
    static float plainValueOf (const juce::RangedAudioParameter& param);

    juce::AudioProcessorValueTreeState& apvts;
    std::shared_ptr<const DeviceTarget> currentTarget() const;

    std::atomic<const DeviceTargetSource*> target { nullptr };
    const HeldDevice& held;
    const std::unique_ptr<ControlOutlet> outlet;
    const Mirror mirror;

    std::atomic<bool> stopped { false };
    std::atomic<bool> initialSync { true };
    std::array<std::atomic<juce::int64>, ControlLayout::numControlSlots> echoUntil {};
    std::array<bool, ControlLayout::numControlSlots> keptFromReports {}; // message thread
    std::array<juce::RangedAudioParameter*, ControlLayout::numControlSlots> controls {}; // none for the last slot

    // Held from reading a parameter's value to queueing and mirroring it, on every thread that sends one: a value
    // read earlier is never queued after one read later.
    std::mutex sendLock;

    // Host changes made off the message thread are sent from the process ticker's thread, which takes them at once
    // (declared last: goes first). A control that the device or a peer has set since the change was made (its echo
    // window has opened) holds their value, which is not sent back.
    ParameterHandOver handOver { [this] (int index) {
        if (! stopped && ! isEchoWindowOpen (index))
            sendLatestValue (index);
    } };

    JUCE_DECLARE_NON_COPYABLE (ControlPath)
};
} // namespace KOV
