#pragma once

#include "state/DeviceTarget.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/WorkerPool.h"

namespace Platform
{
class UdpSocket;
}

namespace KOV
{
// Finds devices on the local network: one sweep sends "Ciao Mac ist hier" from UDP port 4028 to port 4029
// of the directed broadcast address of every IPv4 interface that an adapter lists, one interface after
// another, one at a time on the process's workers, and keeps the (address, serial) pairs of the replies that name the
// device model. Progress and results go into the state tree (BROADCAST, DEVICE_COUNT, SERIAL when none is
// stored, CONNECTION, the DEVICE_IP children of DEVICE_IP_LIST), written on the message thread. Construct and
// destroy it on the message thread.
class Broadcast : public juce::ValueTree::Listener
{
public:
    Broadcast (const juce::String& deviceName, juce::ValueTree& state);
    ~Broadcast() override;

    // The results of the last sweep, copied under listLock: the only race-free way to read them while
    // another thread may be sweeping. ipList and serialList hold exactly deviceCount entries.
    struct DeviceListSnapshot
    {
        juce::StringArray ipList;
        juce::StringArray serialList;
        int deviceCount = 0;
        juce::String foundIp;
    };
    DeviceListSnapshot getDeviceListSnapshot() const;

    // What a sweep came to. The numbers are the ones the device protocol has always used.
    enum class SweepResult
    {
        started = 1,     // an exchange was started on every target interface
        noInterface = -1 // no interface to send to
    };

    // What one exchange with one target came to.
    enum class ExchangeResult
    {
        replied = 1,     // some datagram came back
        noSocket = 10,   // no socket, no broadcast permission or port 4028 not bound
        readFailed = -5, // a datagram could not be read (or was longer than 511 bytes)
        noReply = -6     // nothing within 1 s
    };

    // A worker thread; blocks until every interface has been tried (or abortFlag is set, or the calling
    // pool job is told to stop). Sweeps of one object run one after another. The second form also hands
    // back this sweep's results, copied before another sweep can start.
    SweepResult broadcastToAllInterfaces();
    SweepResult broadcastToAllInterfaces (DeviceListSnapshot& results);

    // A worker thread; blocks up to 3 s. One exchange with one target (IPv4, host byte order).
    ExchangeResult sendDiscovery (juce::uint32 target);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    // One exchange with one target, run on the object's lane of the process's workers.
    class BroadcastJob
    {
    public:
        using Completion = std::function<void (bool ok, const juce::String& ip, const juce::String& serial)>;

        BroadcastJob (Broadcast& owner, juce::uint32 target, Completion onDone);
        void run();

    private:
        Broadcast& owner;
        const juce::uint32 target;
        Completion onDone;

        JUCE_DECLARE_NON_COPYABLE (BroadcastJob)
    };

    static constexpr int localPort = 4028;
    static constexpr int devicePort = 4029;
    static constexpr int firstReplyWaitMs = 1000;
    static constexpr int nextReplyWaitMs = 500;
    // Replies 0.5 s apart would otherwise keep an exchange alive for ever.
    static constexpr int maxExchangeMs = 3000;
    // Anyone on the LAN can answer: more pairs than this per sweep are ignored.
    static constexpr int maxDevicesPerSweep = 256;
    static constexpr int readBytes = 511;
    static constexpr int poolWaitOnDestructionMs = 3000;
    static constexpr const char* discoveryText = "Ciao Mac ist hier";

    // A discovery reply's serial number (the 10 characters from 3 after its first colon, fewer where the
    // reply ends), when the reply names the device; nothing otherwise. The bytes are read up to the first
    // zero byte, as UTF-8 when valid, else as Latin-1. Pure.
    static std::optional<juce::String> serialFromReply (const char* data, int numBytes, const juce::String& deviceName);

private:
    void handleReply (const char* data, int numBytes, const juce::String& senderIp);
    void publishPropertyAsync (const juce::Identifier& id, const juce::var& value);
    void publishClaimedSerialAsync (const juce::String& serial);
    void publishListSnapshotAsync();
    void applySnapshot (const juce::Array<std::pair<juce::String, juce::String>>& pairs);
    juce::String storedSerial();
    // True: a datagram is waiting. False: none in time, the wait failed, or the job was told to stop.
    bool waitForReply (Platform::UdpSocket& socket, int timeoutMs);
    SweepResult sweep (DeviceListSnapshot* results);

    juce::ValueTree* state;
    const juce::String deviceName;

public:
    // Written by the sweep under listLock. From another thread read them with getDeviceListSnapshot().
    juce::String foundIp;
    int deviceCount = 0;
    // Set by the processor at shutdown to cut a sweep's wait short.
    std::atomic<bool> abortFlag { false };
    juce::StringArray ipList;
    juce::StringArray serialList;

private:
    juce::ValueTree deviceIpList;
    juce::CriticalSection listLock;
    juce::String lastSerial;

    // The stored SERIAL for the pool thread, which must not touch the tree.
    DeviceTargetSource target { *state };
    // A serial this object has published and the tree's SERIAL when it did (under listLock): a later reply
    // must not overtake the write on its way. Cleared when the write lands.
    juce::String serialOnItsWay, serialBeforeClaim;

    // One sweep at a time: a second sweep would reset the lists the first one is filling.
    std::mutex sweepLock;

    // Last, so that it goes first: its thread may still be finishing an exchange that uses the members above.
    WorkerPool::Lane pool { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcast)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Broadcast)
};
} // namespace KOV
