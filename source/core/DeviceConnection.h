#pragma once

#include "core/FrontPanelSession.h"
#include "core/UserQuestions.h"
#include "platform/WorkerPool.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace KOV
{
class Broadcast;
class ControlPath;
class DeviceConnection;
class DeviceFinder;
class HeldDevice;
class HostStateSnapshot;
class TcpIp;
class UDPReceiver;

// The snapshot one reconnection works on.
struct ReconnectRequest
{
    juce::String ip;
    juce::String serial;
    juce::String slaveIp;
    juce::String heldSerial;
    juce::String heldIp;
    int instanceCount = 0;
    juce::uint32 generation = 0; // the search generation it was started in
    juce::WeakReference<DeviceConnection> self;
};

// Devices found, as (ip, serial) pairs in the order found.
using DeviceList = std::vector<std::pair<juce::String, juce::String>>;

// One instance's link to its unit: it chooses the device, connects to it and keeps it connected.
// It owns the networking objects and runs the searches (the device finder alone in the process, else the passive
// listen), the periodic sweep, the reachability check and port query, and the arbitration that asks before another
// device's settings replace the held ones. Owned by the processor, which feeds it its timer, its tree changes and the
// host's bypass. Blocking network work runs on its own pool; results come back to the message thread.
class DeviceConnection
{
public:
    struct Environment
    {
        std::function<int()> instanceCount;      // any thread
        std::function<bool()> isEditorShowing;   // message thread
        std::shared_ptr<UserQuestions> questions;
    };

    // Message thread. Builds the networking objects on the tree, which must hold DEVICE_NAME and HTTP_PORT. A change
    // of the device in several writes is one change for the saved state.
    DeviceConnection (juce::AudioProcessorValueTreeState& apvts, ControlPath& controlPath, HeldDevice& held,
                      HostStateSnapshot& savedState, Environment env);
    ~DeviceConnection();

    // Turns posted results and new jobs away, tells the pool's jobs to stop (each network wait in them ends at
    // once), waits for them and deletes the stream receiver. Called by the owner as it goes; any thread but a
    // pool job's, blocks briefly.
    void stopJobs();
    // Deletes the remaining networking objects, after stopJobs(). Any thread.
    void releaseNetworking();
    bool isShuttingDown() const noexcept { return shuttingDown; }

    // Message thread: the owner's timer (every 500 ms).
    void timerTick();
    // Message thread: the owner's state-tree listener.
    void treePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property);

    // The host's bypass: no device while bypassed. Any thread (posted to the message thread).
    void applyBypassChange (bool bypassed);
    bool isBypassActive() const noexcept { return bypassActive.load(); }

    // The editor is being made: from now on reconnections run, the first one at once (when the first tick has
    // come and the spacing allows), not at the next tick. Any thread; the start itself runs on the message thread.
    void setEditorCreated();
    bool isEditorCreated() const noexcept { return editorCreated.load(); }
    // A host state has been restored: the timer's first tick need not wait. Any thread.
    void setReadyToConnect() noexcept { readyToConnect = true; }
    // Any thread.
    void beginShutdown() noexcept { shuttingDown = true; }

    // Device selection. Message thread.
    // The user's choice of a device, probed on the pool without blocking: see FrontPanelSession::selectDevice.
    void selectDevice (const juce::String& ip, const std::optional<juce::String>& listedSerial,
                       FrontPanelSession::ChoiceCallback onProbed);
    // Drops a choice whose probe has not ended: when it ends, nothing happens. Any thread (a host's restore drops it
    // as it arrives).
    void dropDeviceChoice() noexcept { ++lastChoiceId; }
    // Blocks while it probes the device (up to 5 s).
    void connectToDevice (const juce::String& ip, const juce::String& serial, int port);
    void clearDeviceSelection();
    void forgetDeviceAndRescan();

    // Host-state restore. Is the device now in the state the right one? Blocks for the probe and "/dinfo"; any thread.
    bool confirmDeviceInState();
    // The restored session holds serial's settings: they go to that device once it is connected. Message thread
    // (or a thread holding its lock).
    void holdRestoredSession (const juce::String& serial);

    // Collects the devices heard on UDP 50004 within timeoutMs (announcements, or a stream another instance of
    // this process receives there) and asks each for its serial. Blocks; not the message thread. In a pool job, it
    // ends early once the job is told to stop.
    DeviceList listenForDevices (int timeoutMs);

    static constexpr int passiveListenPort = 50004;
    // Bounds of a passive listen against a flood of announcements: senders asked, and time for asking them.
    static constexpr size_t maxListenSenders = 16;
    static constexpr int listenQueryBudgetMs = 5000;

    // The texts the user is shown about the held device.
    static juce::String discardSettingsMessage (const juce::String& heldSerial, const juce::String& serial, const juce::String& ip);
    static juce::String savedDeviceMissingReason (const juce::String& heldSerial);

private:
    static constexpr int reconnectSpacingMs = 5000;
    static constexpr juce::int64 sweepIntervalMs = 15000;
    static constexpr int sweepJitterRangeMs = 5000;
    static constexpr int reconnectListenMs = 1500;
    static constexpr int sweepListenMs = 1200;

    // Where the reconnection stands; at most one runs. Changed only by enterPhase().
    enum class SearchPhase
    {
        idle,       // none: the timer or a device change may start one
        searching,  // a pool job looks for a device; its decision on the message thread ends it
        connecting  // connectToDevice is writing the device into the state: its DEVICE_IP starts no search
    };

    // Starts one reconnection if the gates allow; whether it did. Message thread (or its lock held).
    bool kickReconnect();
    // The one place the search phase changes: to next, or with onlyFrom only when the phase is that now. Whether it
    // changed. Any thread.
    bool enterPhase (SearchPhase next, std::optional<SearchPhase> onlyFrom = std::nullopt);
    // The timer's reconnection, spaced: a reconnection that the gates kept from starting does not count.
    void startSpacedReconnect (juce::int64 now);
    // Connected, and to the held device (or none is held): sweeps instead of reconnections. Message thread.
    bool isConnectedToHeldDevice() const;
    void attemptReconnect (const ReconnectRequest& request);
    void runDiscoverySweep();
    void decideConnection (juce::uint32 generation, const juce::String& ip, const juce::String& serial, int port);
    // A selection once its probe has ended: the device answered, or the address is cleared; the TCP client's
    // address is ip either way. Message thread.
    void completeSelection (const juce::String& ip, bool userChoice, bool answered);
    // Message thread: the probe of choice id has ended.
    void onChoiceProbed (juce::uint32 id, bool answered);
    // A search started before the last rescan or device choice: its result is not acted on.
    bool isStale (const ReconnectRequest& request) const noexcept { return request.generation != searchGeneration; }
    // Message thread: a stale search has ended; the search the user asked for starts now.
    void restartSearch();
    void onDiscardSettingsAnswer (UserQuestions::Answer answer, const juce::String& ip, const juce::String& serial, int port);
    static void setArbitrationReason (juce::WeakReference<DeviceConnection> self, const juce::String& reason);
    static void publishDeviceList (juce::WeakReference<DeviceConnection> self, const DeviceList& list);
    void onStreamStateChanged();
    // Asks the device at address for its stream port ("/info") on the pool and writes a port above 0 back.
    void queryDevicePortInBackground (const juce::String& address);
    void onReachabilityResult (bool reachable, const juce::String& probedIp);
    // Message thread (or its lock held).
    void applyBypassChangeHere (bool bypassed);

    // The discovery objects' answers; the only places that call into them.
    DeviceList broadcastCandidates();
    juce::String broadcastFoundIp();

    juce::AudioProcessorValueTreeState& apvts;
    ControlPath& controlPath;
    HeldDevice& held;
    HostStateSnapshot& savedState;
    const Environment env;

    // The user's choice whose probe runs; a newer one replaces it. Message thread.
    struct PendingChoice
    {
        juce::uint32 id = 0;
        juce::String ip;
        std::optional<juce::String> listedSerial;
        FrontPanelSession::ChoiceCallback onProbed;
    };
    std::optional<PendingChoice> pendingChoice;
    // The choice that counts: a newer one, or a drop, moves past the pending one.
    std::atomic<juce::uint32> lastChoiceId { 0 };
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> bypassActive { false };
    std::atomic<bool> editorCreated { false };
    std::atomic<SearchPhase> phase { SearchPhase::idle };
    // Bumped by a rescan and by the user's choice of a device: a search running then works for a target that is gone.
    std::atomic<juce::uint32> searchGeneration { 0 };
    std::atomic<juce::int64> lastReconnectMs { 0 };
    // A sweep is not a phase: a reconnection started outside the timer (a rescan, a lost device) runs beside it.
    std::atomic<bool> sweepInProgress { false };
    juce::int64 lastSweepMs = 0;
    juce::int64 sweepJitterMs = 0;
    std::mutex discoveryLock;
    bool restoredSessionPending = false;
    std::atomic<bool> readyToConnect { false };
    // The stream-state reachability check runs on the pool, one at a time; a change meanwhile asks for another.
    std::atomic<bool> reachabilityCheckRunning { false };
    std::atomic<bool> portQueryRunning { false };
    std::atomic<bool> reachabilityRecheck { false };

    WorkerPool::Lane pool { 3 };
    std::unique_ptr<Broadcast> broadcast;
    std::unique_ptr<TcpIp> tcpIp;
    std::unique_ptr<DeviceFinder> deviceFinder;
    std::unique_ptr<UDPReceiver> udpReceiver;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceConnection)
    JUCE_DECLARE_NON_COPYABLE (DeviceConnection)
};
} // namespace KOV
