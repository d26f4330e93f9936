#pragma once

#include "core/ControlPath.h"
#include "core/HeldDevice.h"
#include "core/UserQuestions.h"
#include "network/UDPReceiver.h"
#include "platform/WorkerPool.h"

#include <kov_broadcast/kov_broadcast.h>
#include <kov_device_finder/kov_device_finder.h>
#include <kov_tcp_ip/kov_tcp_ip.h>

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace KOV
{
class DeviceConnection;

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

// Which device an instance talks to, and keeping it: the networking objects, device selection, the reachability
// check and port query, reconnection with its searches (the device finder alone in the process, else the passive
// listen), the periodic sweep, and the arbitration that asks before another device's settings replace the held ones.
// Owned by the processor, which feeds it its timer, its tree changes and the host's bypass. Blocking network work
// runs on its own pool; results come back to the message thread.
class DeviceConnection
{
public:
    struct Environment
    {
        std::function<int()> instanceCount;      // any thread
        std::function<bool()> isEditorShowing;   // message thread
        std::shared_ptr<UserQuestions> questions;
    };

    // Message thread. Builds the networking objects on the tree, which must hold DEVICE_NAME and HTTP_PORT.
    DeviceConnection (juce::AudioProcessorValueTreeState& apvts, ControlPath& controlPath, HeldDevice& held, Environment env);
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

    // The editor has been made: from now on reconnections run. Any thread.
    void setEditorCreated() noexcept { editorCreated = true; }
    bool isEditorCreated() const noexcept { return editorCreated.load(); }
    // A host state has been restored: the timer's first tick need not wait. Any thread.
    void setReadyToConnect() noexcept { readyToConnect = true; }
    // Any thread.
    void beginShutdown() noexcept { shuttingDown = true; }

    // Device selection. Message thread.
    void selectDevice (const juce::String& ip, bool userChoice);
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

    void kickReconnect();
    void attemptReconnect (const ReconnectRequest& request);
    void runDiscoverySweep();
    void decideConnection (juce::uint32 generation, const juce::String& ip, const juce::String& serial, int port);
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

    // The discovery objects' answers; the only places that call into them.
    DeviceList broadcastCandidates();
    juce::String broadcastFoundIp();

    juce::AudioProcessorValueTreeState& apvts;
    ControlPath& controlPath;
    HeldDevice& held;
    const Environment env;

    juce::String currentIp;
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> bypassActive { false };
    std::atomic<bool> editorCreated { false };
    std::atomic<bool> reconnectInProgress { false };
    // Bumped by a rescan and by the user's choice of a device: a search running then works for a target that is gone.
    std::atomic<juce::uint32> searchGeneration { 0 };
    std::atomic<bool> connecting { false };
    std::atomic<juce::int64> lastReconnectMs { 0 };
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
