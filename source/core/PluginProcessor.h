#pragma once

#include <JuceHeader.h>

#include "core/AudioThreadParameterChanges.h"
#include "core/ButtonDefinition.h"
#include "core/DetachedJobs.h"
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
#include <utility>
#include <vector>

namespace StateIds
{
inline const juce::Identifier ARBITRATION_REASON { "ARBITRATION_REASON" };
}

namespace KOV
{
class PluginProcessor;

// The snapshot one reconnection works on.
struct ReconnectRequest
{
    juce::String ip;
    juce::String serial;
    juce::String slaveIp;
    juce::String heldSerial;
    juce::String heldIp;
    int instanceCount = 0;
    juce::WeakReference<PluginProcessor> self;
};

// Devices found, as (ip, serial) pairs in the order found.
using DeviceList = std::vector<std::pair<juce::String, juce::String>>;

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
    void getHeldDevice (juce::String& serial, juce::String& ip);

    // Device selection and connection state.
    void selectDevice (const juce::String& ip, bool userChoice);
    void connectToDevice (const juce::String& ip, const juce::String& serial, int port);
    void clearDeviceSelection();
    void forgetDeviceAndRescan();

    // Collects the devices that announce themselves on UDP 50004 within timeoutMs and asks each for its serial.
    DeviceList listenForDevices (int timeoutMs);

    // Makes the connected device blink its Bypass switch.
    void identifyDevice();
    void sendBypassToDevice (float value);

    static constexpr int passiveListenPort = 50004;

    // The texts the user is shown about the held device.
    static juce::String discardSettingsMessage (const juce::String& heldSerial, const juce::String& serial, const juce::String& ip);
    static juce::String savedDeviceMissingReason (const juce::String& heldSerial);

    // Control path between the parameters and the device.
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

    class IdentifyBlinker : public juce::Timer
    {
    public:
        IdentifyBlinker (juce::WeakReference<PluginProcessor> owner, float restoreValue);
        ~IdentifyBlinker() override;
        void timerCallback() override;

    private:
        juce::WeakReference<PluginProcessor> owner;
        float restoreValue = 0.0f;
        bool phase = false;
        int remaining = 20;
    };

    static constexpr int reconnectSpacingMs = 5000;
    static constexpr juce::int64 sweepIntervalMs = 15000;
    static constexpr int sweepJitterRangeMs = 5000;
    static constexpr int reconnectListenMs = 1500;
    static constexpr int sweepListenMs = 1200;
    static constexpr int listenSliceMs = 200;
    // Bounds of a passive listen against a flood of announcements: senders asked, and time for asking them.
    static constexpr size_t maxListenSenders = 16;
    static constexpr int listenQueryBudgetMs = 5000;
    static constexpr int identifyBlinkIntervalMs = 300;
    static constexpr int restoreLockTimeoutMs = 2000;

    // Reconnection and arbitration.
    int instanceCount() const;
    void kickReconnect();
    void attemptReconnect (const ReconnectRequest& request);
    void runDiscoverySweep();
    void decideConnection (const juce::String& ip, const juce::String& serial, int port);
    void onDiscardSettingsAnswer (bool connectAnyway, const juce::String& ip, const juce::String& serial, int port);
    static void setArbitrationReason (juce::WeakReference<PluginProcessor> self, const juce::String& reason);
    static void publishDeviceList (juce::WeakReference<PluginProcessor> self, const DeviceList& list);
    void onStreamStateChanged();
    // Asks the device at address for its stream port ("/info") on the pool and writes a port above 0 back.
    void queryDevicePortInBackground (const juce::String& address);
    void onReachabilityResult (int result, const juce::String& probedIp);

    // The discovery objects' answers; the only places that call into them.
    DeviceList broadcastCandidates();
    juce::String broadcastFoundIp();

    // Host-state restore, the part that writes the tree and the parameters.
    void applyRestoredState (const juce::XmlElement& xml, const juce::String& serial, bool deviceConfirmed);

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
    mutable std::mutex heldLock;
    std::mutex discoveryLock;
    std::shared_ptr<InstanceRegistry> registry { InstanceRegistry::getShared() };
    // Threads started for the instances (the update check) end and are joined with the last instance.
    std::shared_ptr<DetachedJobs> detachedJobs { DetachedJobs::getShared() };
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
    // The stream-state reachability check runs on the pool, one at a time; a change meanwhile asks for another.
    std::atomic<bool> reachabilityCheckRunning { false };
    std::atomic<bool> portQueryRunning { false };
    std::atomic<bool> reachabilityRecheck { false };
    KnobBatchProcessor knobSender; // built with the processor; destroyed after the networking objects
    std::unique_ptr<IdentifyBlinker> identifyBlinker;

    // Host changes made on the audio thread wait here for the message thread (declared last: goes first).
    AudioThreadParameterChanges audioThreadChanges { [this] (int index, float value) {
        if (! shuttingDown)
            sendChangeToDevice (juce::String (index), index, value);
    } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
} // namespace KOV
