#pragma once

#include "core/ButtonDefinition.h"
#include "core/FrontPanelSession.h"
#include "core/HeldDevice.h"
#include "core/HostStateCodec.h"
#include "core/HostStateReceiver.h"
#include "core/KnobDefinition.h"
#include "core/SharedPeriodicTick.h"
#include "plugin/Vst2MessageThreadSleep.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Service
{
class PresetManager;
}

namespace KOV
{
class ControlOutlet;
class ControlPath;
class DetachedJobs;
class DeviceConnection;
class DeviceTargetSource;
class HostStateSnapshot;
class IdentifyBlink;
class RegistryMembership;
class UserQuestions;

// The framework audio processor every deliverable makes once per instance. It processes no audio: it owns the
// parameters and the state tree and wires them to the collaborators that do the work (control path, device
// connection, registry membership, identify blink, preset manager). Each operation says on which thread.
//
// Final: an instance leaves the registry, waiting for the peer calls running in it, first thing in its destructor;
// only the most derived class can do that before any part of the instance is torn down. Tests give it an outlet.
class PluginProcessor final : public juce::AudioProcessor,
                              public SharedPeriodicTick::Member,
                              public juce::AsyncUpdater,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::ValueTree::Listener,
                              public HostStateReceiver,
                              public FrontPanelSession
{
public:
    // Message thread (or a host thread holding it). Control values leave through the outlet (the control sender
    // when none is given).
    PluginProcessor();
    explicit PluginProcessor (std::unique_ptr<ControlOutlet> outlet);
    ~PluginProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static const juce::Array<juce::Identifier>& getTransientPropertyIds();

    const juce::String getName() const override;
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Audio thread: lock-free.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // Message thread.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}
    // Any thread. A save never waits for the message thread. A restore blocks for the device probe, then waits
    // (up to messageLockTimeoutMs) for the message thread's lock to write the tree; without it, it hands the tree's
    // writes to the message thread, which never set a parameter. Either way the parameters hold the restored values,
    // and their listeners (the host's wrapper among them) have heard of them once, when it returns. Of restores on
    // several threads the one that came last stands, whole.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // setStateInformation with its answer: false for a block the host-state reader refuses (nothing changes).
    bool restoreHostState (const void* data, int sizeInBytes, const AroundApply& around = {}) override;

    // Message thread, every 500 ms, on the tick all instances share (stopTimer() leaves it, as tests do).
    void timerCallback() override;
    void handleAsyncUpdate() override;
    // Any thread; off the message thread lock-free and allocation-free (the change is handed over).
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    // Message thread.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    // The serial and address of the device whose settings this instance holds. Any thread.
    std::pair<juce::String, juce::String> getHeldDevice();
    void getHeldDevice (juce::String& serial, juce::String& ip);

    // Device selection and connection state. Message thread. selectDevice returns at once (FrontPanelSession);
    // connectToDevice blocks while it probes the device.
    void selectDevice (const juce::String& ip, const std::optional<juce::String>& listedSerial,
                       ChoiceCallback onProbed) override;
    void dropDeviceChoice() override;
    void connectToDevice (const juce::String& ip, const juce::String& serial, int port);
    void clearDeviceSelection();
    void forgetDeviceAndRescan() override;

    // Collects the devices that announce themselves on UDP 50004 within timeoutMs and asks each for its serial,
    // as (ip, serial) pairs in the order found. Blocks; not the message thread.
    std::vector<std::pair<juce::String, juce::String>> listenForDevices (int timeoutMs);

    // Makes the connected device blink its Bypass switch. Message thread.
    void identifyDevice() override;
    // Any thread but the audio thread.
    void sendBypassToDevice (float value);

    // The texts the user is shown about the held device.
    static juce::String discardSettingsMessage (const juce::String& heldSerial, const juce::String& serial, const juce::String& ip);
    static juce::String savedDeviceMissingReason (const juce::String& heldSerial);

    // Control path between the parameters and the device (see ControlPath for the threads).
    bool isSendingHeld() const;
    // True while the device in the state is not the one whose settings this instance holds (it was found
    // by discovery, and the user has not agreed to replace the held settings with it).
    bool isOtherDeviceInState() const;
    void markEcho (int index);
    void applyPeerKnobChange (const juce::String& ip, int index, float value);
    void pushAllParametersToDevice (const juce::String& ip);
    void applyDeviceJson (const juce::String& text, const juce::String& ip);
    void applyDeviceValue (int index, float value);
    void applyKnobValue (int index, float value);

    // Any thread.
    bool isEditorCreated() const noexcept;
    bool isBypassActive() const noexcept;

    // What the front panel sees (FrontPanelSession).
    juce::AudioProcessorValueTreeState& getParameterState() noexcept override { return apvts; }
    const juce::OwnedArray<KnobDefinition>& getKnobDefinitions() const noexcept override { return knobDefinitions; }
    const juce::OwnedArray<ButtonDefinition>& getButtonDefinitions() const noexcept override { return buttonDefinitions; }
    Service::PresetManager& getPresetManager() noexcept override { return *presetManager; }

    juce::AudioProcessorValueTreeState apvts;
    juce::OwnedArray<KnobDefinition> knobDefinitions;
    juce::OwnedArray<ButtonDefinition> buttonDefinitions;

private:
    friend struct PluginProcessorTestAccess;

    static constexpr int timerIntervalMs = 500;
    static_assert (timerIntervalMs == SharedPeriodicTick::periodMs);
    // How long a host's thread waits for the message thread before it hands a restore's writes over.
    static constexpr int messageLockTimeoutMs = 2000;
    // The state tree's type; the tree object itself is replaced by a preset load, so other threads use this.
    inline static const juce::Identifier stateType { "MORVEX" };

    void initialiseDeviceSession();
    // Runs fn where the state tree may be read and written: at once on the message thread, else while the
    // message thread is held. False, without running fn, when it cannot be had within messageLockTimeoutMs.
    bool withTreeReachable (const std::function<void()>& fn);
    // What one restore takes in.
    struct RestoredState
    {
        HostStateCodec::SavedDevice device;
        HostStateCodec::RestoredValues values;
        bool deviceConfirmed = false;
        juce::uint64 number = 0; // its place in the order the restores came in
    };
    // The parts of a restore, in their order. Sets the held device and the values, for a save in one step; false,
    // changing nothing, when a later restore has come meanwhile. Any thread.
    bool takeRestoredState (const RestoredState& restored);
    // Tells the parameters' listeners of the values, inside the shell's `around`. The restoring thread, before the
    // restore returns.
    void tellRestoredValues (const RestoredState& restored, const AroundApply& around);
    // The tree's part, unless a later restore has come meanwhile; neither sets a parameter. Message thread (or a
    // thread holding it), before the values' news or after it. The initial sync, when the restore confirmed the
    // device in the state:
    void startRestoredSync (const RestoredState& restored);
    // The session holds the restored device's settings: they go to it once it is connected (at once if it is).
    void holdRestoredSession (const RestoredState& restored);
    bool isStandalone() const noexcept;

    const juce::String name { "MORVEX" };
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> hostBypassed { false };

    HeldDevice held;
    // Message windows for what the session and the preset manager ask or tell the user.
    const std::shared_ptr<UserQuestions> user;
    std::unique_ptr<ControlPath> controlPath;
    std::unique_ptr<RegistryMembership> membership;
    // What a host's save takes, on any thread; the device connection and the preset manager mark their changes on it.
    std::unique_ptr<HostStateSnapshot> savedState;
    std::unique_ptr<DeviceConnection> connection;
    std::unique_ptr<DeviceTargetSource> target;
    // Restores that have come in so far, counted as they come: a restore whose number is no longer the last does
    // nothing more. The lock makes the check and the taking-in one step.
    std::atomic<juce::uint64> restoreCount { 0 };
    std::mutex restoreLock;

public:
    std::unique_ptr<Service::PresetManager> presetManager;

private:
    // Threads started for the instances (the update check) end and are joined with the last instance.
    std::shared_ptr<DetachedJobs> detachedJobs;
    std::unique_ptr<IdentifyBlink> identifyBlinker;
    // In the VST 2 wrapper: its message thread sleeps while idle.
    std::shared_ptr<Vst2MessageThreadSleep> messageThreadSleep { Vst2MessageThreadSleep::getShared() };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
} // namespace KOV
