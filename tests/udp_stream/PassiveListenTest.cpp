#include "network/PassiveListen.h"
#include "network/UdpStreamHub.h"
#include "support/JuceTestEnvironment.h"
#include "support/ThreadWakeUps.h"
#include "support/UdpTestPeer.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include <unistd.h>

using KOV::PassiveListen;
using KOV::UdpStreamHub;

namespace
{
// A stream receiver's stand-in on the same port: counts what the hub hands it.
struct StreamSubscriber : UdpStreamHub::Listener
{
    void onPacket (const juce::String&, const juce::String& payload) override
    {
        const std::lock_guard<std::mutex> l (lock);
        payloads.add (payload);
    }
    void onIdle() override { ++idles; }

    juce::StringArray received()
    {
        const std::lock_guard<std::mutex> l (lock);
        return payloads;
    }

    std::mutex lock;
    juce::StringArray payloads;
    std::atomic<int> idles { 0 };
};

using TestSupport::waitFor;

// A listen subscribed on the test's thread, so that what the test sends next is heard, and collected on its own.
struct ListenInBackground
{
    ListenInBackground (int port, int timeoutMs, size_t maxSenders)
        : listen (port, maxSenders),
          result (std::async (std::launch::async, [this, timeoutMs] {
              collectingThread = (int) ::gettid();
              return listen.collect (timeoutMs, stop);
          }))
    {
    }

    // A test that ends early does not wait out the listen.
    ~ListenInBackground() { stop.raise(); }

    bool endsWithin (int ms) { return result.wait_for (std::chrono::milliseconds (ms)) == std::future_status::ready; }

    KOV::StopSignal stop;
    PassiveListen listen;
    std::atomic<int> collectingThread { 0 };
    std::future<std::vector<juce::String>> result;
};
} // namespace

TEST (PassiveListen, HearsEachSenderOnceInArrivalOrderAndTakesNothingFromTheStreamOnThePort)
{
    const int port = UdpTest::freshPort();
    auto hub = UdpStreamHub::getShared();
    StreamSubscriber stream;
    hub->addListener (port, &stream);
    ASSERT_TRUE (waitFor ([&] { return stream.idles > 0; }, std::chrono::seconds (10))); // bound

    UdpTest::Peer five ("127.0.0.5"), three ("127.0.0.3"), four ("127.0.0.4");
    // Ends at its third sender, long before its time is up.
    ListenInBackground listen (port, 60000, 3);

    ASSERT_TRUE (five.send (port, "a"));
    ASSERT_TRUE (three.send (port, "b"));
    ASSERT_TRUE (five.send (port, "c"));
    ASSERT_TRUE (four.send (port, "d"));
    ASSERT_TRUE (listen.endsWithin (10000));
    EXPECT_EQ (listen.result.get(), (std::vector<juce::String> { "127.0.0.5", "127.0.0.3", "127.0.0.4" }));

    // The port's subscriber got every datagram, during the listen and after it.
    ASSERT_TRUE (five.send (port, "e"));
    ASSERT_TRUE (waitFor ([&] { return stream.received().size() == 5; }, std::chrono::seconds (10)));
    EXPECT_EQ (stream.received(), (juce::StringArray { "a", "b", "c", "d", "e" }));
    hub->removeListener (port, &stream);
}

TEST (PassiveListen, AListenThatHearsNothingLeavesThePortAsItFoundIt)
{
    const int port = UdpTest::freshPort();
    EXPECT_TRUE (PassiveListen::collectSenders (port, 300, 16, KOV::StopSignal::never()).empty());
    EXPECT_TRUE (UdpTest::portIsFree (port)); // its socket and thread are gone

    // A port it could not bind: nothing heard, and the port is its holder's again.
    UdpTest::PortBlocker blocker (port);
    ASSERT_TRUE (blocker.isHolding());
    EXPECT_TRUE (PassiveListen::collectSenders (port, 300, 16, KOV::StopSignal::never()).empty());
    blocker.release();
    EXPECT_TRUE (UdpTest::portIsFree (port));
}

TEST (PassiveListen, EndsWhenAskedToStop)
{
    const int port = UdpTest::freshPort();
    ListenInBackground listen (port, 60000, 16);
    // The stop comes while the listen waits: one raised before the wait began would end it at its start.
    ASSERT_TRUE (waitFor ([&] { return TestSupport::isBlockedInPoll (listen.collectingThread); }, std::chrono::seconds (10)));

    listen.stop.raise();
    ASSERT_TRUE (listen.endsWithin (10000)); // long before the listen's 60 s
    EXPECT_TRUE (listen.result.get().empty());
    EXPECT_TRUE (UdpTest::portIsFree (port));
}
