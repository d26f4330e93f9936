#pragma once

#include "state/DeviceTarget.h"
#include "platform/StopSignal.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace KOV
{
// The instance's client for the device's small HTTP interface: one GET per call over a connection of its
// own ("Connection: close"), the whole reply kept as text, and a probe of the device's HTTP port. It also
// copies the chosen device address into SLAVE_CONNECTED_IP. Construct and destroy it on the message thread;
// the requests block and may be made from any thread. Made by a pool job, a request and a probe end at once
// when the job is told to stop (its instance is shutting down).
class TcpIp : public juce::ValueTree::Listener
{
public:
    TcpIp (const juce::String& deviceName, juce::ValueTree& state);
    ~TcpIp() override;

    // What one GET came to. The numbers are the ones the device protocol has always used.
    enum class GetResult
    {
        replied = 1,       // the reply was collected into the last reply
        noPageOrHost = -3, // no page or no host given
        noConnection = -6, // no connection within 2000 ms
        notSent = -7,      // connected, but the request could not be sent
        stopped = -8       // the calling job was told to stop: the exchange was given up, nothing kept
    };

    // What a probe of the HTTP port found.
    enum class PortProbe
    {
        open = 1,           // it accepts a connection within 5 s
        closed = 0,         // refused, unreachable, no IPv4 address, no answer in time, or the job told to stop
        noSocket = -1,      // no usable socket
        socketBroken = -2   // the socket could not be made blocking again
    };

    // Any thread, blocks. The reply text (status line, headers and body), or nothing when the GET failed.
    std::optional<juce::String> getPage (juce::String page, const juce::String& host);

    // Any thread, blocks. One GET whose reply is kept for getLastReply().
    GetResult sendGetRequest (juce::String page, const juce::String& host);

    // Any thread, blocks up to 5 s. An empty ip probes the current DEVICE_IP.
    PortProbe probePort (const juce::String& ip);

    // Any thread. Writes SLAVE_CONNECTED_IP on the message thread; of overlapping calls the latest wins.
    void setConnectedIp (juce::String ip);

    // Any thread.
    void setLastReply (juce::String text);

    // Any thread. A copy of the reply of the calling thread's last successful exchange (a thread that has
    // made none gets the latest of any thread), so overlapping exchanges never hand each other their replies.
    juce::String getLastReply() const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    // The text of a reply's bytes, decoded as the framework decodes data, but read past a zero byte (which
    // stands as U+FFFD), so that what follows it still counts. Takes time in proportion to size. Pure, any
    // thread.
    static juce::String replyText (const char* data, size_t size);
    // The same, given up (nothing) once stop is raised. Any thread.
    static std::optional<juce::String> replyText (const char* data, size_t size, const StopSignal& stop);

    static constexpr int connectTimeoutMs = 2000;
    static constexpr int readWaitMs = 2000;
    static constexpr int probeTimeoutMs = 5000;
    // A reply comes from outside: its size and the time spent collecting it are bounded.
    static constexpr int maxReplyBytes = 1 << 20;
    static constexpr int maxReplyMs = 8000;

private:
    GetResult exchange (const juce::String& page, const juce::String& host, int logLine, juce::String& reply);
    void writeRootProperty (const juce::Identifier& property, const juce::var& value,
                            std::shared_ptr<std::atomic<juce::uint64>> writes, juce::uint64 ticket);

    juce::ValueTree& state;
    juce::Value deviceIp;
    juce::String lastReply;
    int webPort = 80;

    // The device address and name for requests made off the message thread.
    DeviceTargetSource target { state };

    mutable std::mutex replyLock;
    std::map<std::thread::id, juce::String> repliesByThread;

    // Orders the address writes handed to the message thread: only the latest call's write lands.
    std::shared_ptr<std::atomic<juce::uint64>> connectedIpWrites = std::make_shared<std::atomic<juce::uint64>> (0);

    JUCE_DECLARE_WEAK_REFERENCEABLE (TcpIp)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TcpIp)
};
} // namespace KOV
