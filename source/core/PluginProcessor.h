#pragma once

#include <JuceHeader.h>

#include "core/AudioThreadParameterChanges.h"
#include "core/ButtonDefinition.h"
#include "core/InstanceRegistry.h"
#include "core/KnobDefinition.h"
#include "core/PresetManager.h"
#include "core/StateIds.h"
#include "network/KnobBatchProcessor.h"
#include "network/UDPReceiver.h"

#include <kov_tcp_ip/kov_tcp_ip.h>
#include <kov_broadcast/kov_broadcast.h>
#include <kov_device_finder/kov_device_finder.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace StateIds
{
inline const juce::Identifier ARBITRATION_REASON { "ARBITRATION_REASON" };
}

namespace KOV
{
class PluginProcessor : public juce::AudioProcessor,
                        public juce::Timer,
                        public juce::AsyncUpdater,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::ValueTree::Listener
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static const juce::Array<juce::Identifier>& getTransientPropertyIds();

    const juce::String getName() const override;
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void timerCallback() override;
    void handleAsyncUpdate() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    // The part of a parameter change after the initial-sync and echo gates: held check, send, mirror.
    void sendChangeToDevice (const juce::String& parameterID, int index, float newValue);
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void saveDeviceSettingsFile();

    // The serial and address of the device whose settings this instance holds.
    std::pair<juce::String, juce::String> getHeldDevice();

    // Control path between the parameters and the device.
    bool isSendingHeld() const;
    void markEcho (int index);
    void applyPeerKnobChange (const juce::String& ip, int index, float value);
    void pushAllParametersToDevice (const juce::String& ip);
    void applyDeviceJson (const juce::String& text, const juce::String& ip);
    void applyDeviceValue (int index, float value);
    void applyKnobValue (int index, float value);

    bool isEditorCreated() const noexcept { return editorCreated.load(); }
    bool isBypassActive() const noexcept { return bypassActive.load(); }

    juce::AudioProcessorValueTreeState apvts;
    juce::OwnedArray<KnobDefinition> knobDefinitions;
    juce::OwnedArray<ButtonDefinition> buttonDefinitions;

protected:
    // The one place where control values leave for the device (and where tests watch them leave).
    virtual void queueForDevice (const juce::String& id, float value, const juce::String& ip, int port);
    // The framework's millisecond counter, widened; the echo window is measured on it.
    virtual juce::int64 echoClockMs() const;

private:
    friend struct PluginProcessorTestAccess;
    struct PeerCallGate;

    bool isEchoWindowOpen (int index) const;
    void refreshDeviceTarget();
    juce::String getTargetIp() const;

    void initialiseDeviceSession();
    void applyBypassChange (bool bypassed);
    bool isStandalone() const noexcept;

    const juce::String name { "MORVEX" };
    juce::String currentIp;
    std::atomic<bool> bypassActive { false };
    juce::ThreadPool pool { 3 };
    std::unique_ptr<DeviceFinder> deviceFinder;
    std::unique_ptr<TcpIp> tcpIp;
    std::unique_ptr<Broadcast> broadcast;
    std::unique_ptr<UDPReceiver> udpReceiver;

public:
    std::unique_ptr<Service::PresetManager> presetManager;

private:
    juce::Value pluginInit;
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> editorCreated { false };
    std::atomic<bool> hostBypassed { false };
    std::atomic<bool> reconnectInProgress { false };
    std::atomic<bool> connecting { false };
    std::atomic<juce::int64> lastReconnectMs { 0 };
    std::atomic<bool> sweepInProgress { false };
    juce::int64 lastSweepMs = 0;
    juce::int64 sweepJitterMs = 0;
    juce::String heldSerial;
    juce::String heldIp;
    std::mutex heldLock;
    std::mutex discoveryLock;
    std::shared_ptr<InstanceRegistry> registry { InstanceRegistry::getShared() };
    std::array<std::atomic<juce::int64>, 14> echoUntil {};
    // Copies of the root properties that the control path reads on threads other than the message thread
    // (host automation, peer instances): the tree itself is only safe to read on the thread that writes it.
    juce::SpinLock targetLock;
    juce::String targetIp;
    juce::String targetSerial;
    std::atomic<int> targetHttpPort { 80 };
    std::atomic<bool> initialSync { true };
    // Lets peer callbacks already on their way finish before this instance goes.
    std::shared_ptr<PeerCallGate> peerCallGate;
    bool restoredSessionPending = false;
    juce::String declinedSerial; // written under targetLock: the control path reads it on any thread
    std::atomic<bool> declined { false };
    std::atomic<bool> dialogShowing { false };
    std::atomic<bool> readyToConnect { false };
    KnobBatchProcessor knobSender; // built with the processor; destroyed after the networking objects

    // Host changes made on the audio thread wait here for the message thread (declared last: goes first).
    AudioThreadParameterChanges audioThreadChanges { [this] (int index, float value) {
        if (! shuttingDown)
            sendChangeToDevice (juce::String (index), index, value);
    } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
} // namespace KOV
