#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A stand-in for the MORVEX unit: the other side of discovery (UDP 4029), the HTTP pages, the "/knob?"
// requests, the UDP stream and the announcements on UDP 50004. Plain POSIX sockets, so tests can run one or
// several in-process (one per loopback address) and the device-sim tool can run one on its own.
// It only runs inside a private network (see whyNotSafeToRun).
namespace DeviceSim
{
using Clock = std::chrono::steady_clock;

struct Config
{
    std::string bindAddress = "127.0.0.1";
    std::string broadcastAddress;   // empty: the broadcast address of the interface's network
    int httpPort = 80;              // 0: any free port (DeviceSimulator::httpPort tells which)
    int streamPort = 50005;         // reported by "/info"; the stream goes to this port of the asker
    int discoveryPort = 4029;
    int announcePort = 50004;
    std::string name = "MORVEX";
    std::string serial = "MVX0000001"; // 10 characters
    int streamIntervalMs = 20;
    int announceIntervalMs = 0;     // 0: no announcements
    bool listenForBroadcasts = true;
};

struct ReceivedRequest
{
    std::string method;
    std::string path;               // as sent, query included
    std::string head;               // request line and headers
    std::string peer;               // sender's address
    std::vector<std::pair<std::string, std::string>> pairs; // "/knob?" pairs in request order
    Clock::time_point time;         // when the head was complete
};

struct ReceivedDatagram
{
    std::string sender;
    int senderPort = 0;
    std::string payload;
    Clock::time_point time;
};

enum class PageMode
{
    normal,
    notFound,   // every page answers 404
    shortPage,  // every reply is cut to shortPageLength bytes
    noReply     // the connection is closed without a reply
};

class DeviceSimulator
{
public:
    static constexpr int numControls = 14; // 0..12 front panel, 13 screen and LED brightness

    explicit DeviceSimulator (Config config = {});
    ~DeviceSimulator();

    DeviceSimulator (const DeviceSimulator&) = delete;
    DeviceSimulator& operator= (const DeviceSimulator&) = delete;

    // Binds and starts the threads. False (see lastError) outside a private network or when a bind fails.
    bool start();
    void stop();
    bool isRunning() const { return running.load(); }
    std::string lastError() const;

    // Empty when only lo and pn* test interfaces with 127/8 or 10.77/16 addresses are up.
    static std::string whyNotSafeToRun();

    int httpPort() const { return boundHttpPort.load(); }
    const Config& config() const { return cfg; }

    // Front panel.
    void setControl (int index, double value);
    double control (int index) const;
    void setOverride (int index, bool overridden);
    bool isOverridden (int index) const;
    void setComp (int value);
    int comp() const;

    // Stream.
    void setStreamPaused (bool paused);
    void setStreamIntervalMs (int ms);
    void setStreamTarget (const std::string& ip, int port);
    std::string streamTargetAddress() const;
    void sendStreamDatagram (const std::string& payload); // raw bytes to the current target, now
    std::string streamPayload() const;                    // text of the next regular datagram
    long datagramsSent() const { return streamSent.load(); }
    // Numbered: each regular datagram's comp is its number in the stream (datagramsSent() once it has gone),
    // so that a receiver can count what reached it.
    void setStreamNumbered (bool numbered);

    // Announcements on UDP 50004 of the broadcast address.
    void setAnnounceIntervalMs (int ms);
    bool announceOnce (const std::string& payload = {});
    std::string broadcastAddress() const { return bcastAddress; }

    // HTTP behaviour.
    void setReplyDelayMs (int ms);
    void setPageMode (PageMode mode);
    void setShortPageLength (size_t bytes);
    void setRawReply (const std::string& page, const std::string& bytes); // page without query, e.g. "/info"
    void clearRawReplies();
    void setSplitReply (size_t firstPartBytes, int gapMs);                // 0 bytes: in one piece

    // Discovery.
    void setDiscoveryAnswers (bool answer);
    void setDiscoveryReply (const std::string& reply); // empty: the regular reply

    // What arrived.
    std::vector<ReceivedRequest> requests() const;
    size_t requestCount() const;
    bool waitForRequests (size_t count, int timeoutMs) const;
    void clearRequests();
    void setRequestObserver (std::function<void (const ReceivedRequest&)> observer);
    std::vector<ReceivedDatagram> discoveryQueries() const;
    bool waitForDiscoveryQueries (size_t count, int timeoutMs) const;

    // The regular texts.
    std::string dinfoPage() const;
    std::string infoPage() const;
    std::string discoveryReply() const;

    static std::vector<std::pair<std::string, std::string>> parseKnobPairs (const std::string& path);

private:
    struct HttpConnection
    {
        int fd = -1;
        std::string peer;
    };

    void acceptLoop();
    void workerLoop();
    void discoveryLoop();
    void senderLoop();
    void serve (const HttpConnection& connection);
    std::string replyFor (const ReceivedRequest& request);
    void applyPairs (const std::vector<std::pair<std::string, std::string>>& pairs);
    bool sleepUnlessStopped (int ms);
    bool sendDatagram (const std::string& ip, int port, const std::string& payload);
    void closeSockets();

    const Config cfg;
    std::string bcastAddress;

    mutable std::mutex stateLock; // controls, behaviour switches, stream target
    std::array<double, numControls> controls {};
    std::array<bool, numControls> overrides {};
    int compValue = 0;
    bool streamPaused = false;
    bool streamNumbered = false;
    int streamInterval;
    int announceInterval;
    std::string streamIp;
    int streamToPort = 0;
    int replyDelayMs = 0;
    PageMode pageMode = PageMode::normal;
    size_t shortLength = 150;
    std::map<std::string, std::string> rawReplies;
    size_t splitFirst = 0;
    int splitGapMs = 0;
    bool discoveryAnswers = true;
    std::string discoveryOverride;
    std::string error;

    mutable std::mutex recordLock;
    mutable std::condition_variable recordChanged;
    std::vector<ReceivedRequest> received;
    std::vector<ReceivedDatagram> queries;
    std::function<void (const ReceivedRequest&)> observer;

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<HttpConnection> connections;

    std::mutex wakeLock;
    std::condition_variable wake;

    std::atomic<bool> running { false };
    std::atomic<int> boundHttpPort { 0 };
    std::atomic<long> streamSent { 0 };
    int httpFd = -1, discoveryFd = -1, broadcastFd = -1, sendFd = -1;
    std::vector<std::thread> threads;
};
} // namespace DeviceSim
