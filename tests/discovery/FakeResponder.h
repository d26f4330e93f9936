#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DiscoveryTest
{
// Whatever answers discovery queries on the LAN, under the test's control: it listens on port 4029 of
// listenAddress and answers each query from replyFrom (any port) with reply(0), reply(1) ... count replies
// (count < 0: until it is stopped), the first after firstDelayMs, the next ones intervalMs apart.
class FakeResponder
{
public:
    struct Script
    {
        std::function<std::string (int index)> reply;
        int count = 1;
        int firstDelayMs = 0;
        int intervalMs = 0;
    };

    struct Query
    {
        std::string payload;
        std::string sender;
        int senderPort = 0;
    };

    FakeResponder (std::string listenAddress, std::string replyFrom, Script script);
    ~FakeResponder();

    bool isReady() const { return ready; }
    std::vector<Query> queries() const;
    int repliesSent() const { return sent.load(); }
    void stop();

    static std::string fixed (const std::string& text) { return text; }

private:
    void run();
    bool sleepUnlessStopped (int ms);

    Script script;
    int listenFd = -1, sendFd = -1;
    bool ready = false;
    std::atomic<bool> stopping { false };
    std::atomic<int> sent { 0 };
    mutable std::mutex lock;
    std::vector<Query> received;
    std::thread thread;
};

// A socket bound to address:port that only collects what arrives.
class DatagramCatcher
{
public:
    DatagramCatcher (const std::string& address, int port);
    ~DatagramCatcher();
    bool isReady() const { return fd >= 0; }
    // Everything that has arrived so far (waits up to timeoutMs for the first datagram).
    std::vector<FakeResponder::Query> collect (int timeoutMs);

private:
    int fd = -1;
};
} // namespace DiscoveryTest
