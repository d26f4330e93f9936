#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace KOV
{
// The instance's client for the device's small HTTP interface: one GET per call over a connection of its
// own ("Connection: close"), the whole reply kept as text, and a probe of the device's HTTP port. It also
// mirrors the chosen device address into SLAVE_CONNECTED_IP. Blocking; callable from any thread.
class TcpIp : public juce::ValueTree::Listener
{
public:
    TcpIp (const juce::String& deviceName, juce::ValueTree& state);
    ~TcpIp() override;

    // The reply text (status line, headers and body), or "Error".
    juce::String getPage (juce::String page, const juce::String& host);

    // 1: reply collected into the last reply; -3: no page or host; -6: no connection within 2000 ms;
    // -7: connected but the request could not be sent.
    int sendGetRequest (juce::String page, const juce::String& host);

    // 1: the HTTP port accepts a connection within 5 s; 0: it does not; -1, -2: no usable socket.
    // An empty ip probes the current DEVICE_IP.
    int probePort (const juce::String& ip);

    void setConnectedIp (juce::String ip);

    void setLastReply (juce::String text);

    // A copy of the reply of the calling thread's last successful exchange (a thread that has made none
    // gets the latest of any thread), so overlapping exchanges never hand each other their replies.
    juce::String getLastReply() const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    // The text of a reply's bytes, decoded as the framework decodes data, but read past a zero byte (which
    // stands as U+FFFD), so that what follows it still counts. Pure, any thread.
    static juce::String replyText (const char* data, size_t size);

    static constexpr int connectTimeoutMs = 2000;
    static constexpr int readWaitMs = 2000;
    static constexpr int probeTimeoutMs = 5000;
    // A reply comes from outside: its size and the time spent collecting it are bounded.
    static constexpr int maxReplyBytes = 1 << 20;
    static constexpr int maxReplyMs = 8000;

private:
    int exchange (const juce::String& page, const juce::String& host, int logLine, juce::String& reply);
    void refreshMirrors();
    void writeRootProperty (const juce::Identifier& property, const juce::var& value,
                            std::shared_ptr<std::atomic<juce::uint64>> writes, juce::uint64 ticket);

    juce::ValueTree& state;
    juce::Value deviceIp;
    juce::String lastReply;
    int webPort = 80;

    // Copies of DEVICE_IP and DEVICE_NAME for callers off the thread that writes the tree.
    mutable std::mutex mirrorLock;
    juce::String deviceIpMirror, deviceNameMirror;

    mutable std::mutex replyLock;
    std::map<std::thread::id, juce::String> repliesByThread;

    // Orders the address writes handed to the message thread: only the latest call's write lands.
    std::shared_ptr<std::atomic<juce::uint64>> connectedIpWrites = std::make_shared<std::atomic<juce::uint64>> (0);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TcpIp)
};
} // namespace KOV
