/*
 * Exercises the shared UDP hub end to end over loopback. RecordingListener subscribes to a fresh
 * port in each test, and UdpTest::Peer sends datagrams from chosen loopback addresses. waitFor
 * polls the listener's atomic counters until the hub's worker thread has delivered. Before
 * sending, each test waits for an idle tick, because that tick shows the worker has bound its
 * socket. The tests pin down delivery order across listeners, how long the worker lives, the idle
 * cadence, removal during a delivery, payload conversion of odd bytes, bind retries and the
 * lifetime of the shared instance.
 */
#include "network/UdpStreamHub.h"
#include "support/JuceTestEnvironment.h"

#include "support/UdpTestPeer.h"
#include "support/WaitFor.h"

#include <atomic>
#include <mutex>
#include <thread>

using KOV::UdpStreamHub;

namespace
{
using TestSupport::waitFor;

// Calls of several listeners in one shared log, so that their order can be checked.
struct CallLog
{
    // Guards entries, because listeners append from the hub's worker thread while the test thread
    // takes snapshots.
    std::mutex lock;
    std::vector<std::string> entries;

    void add (std::string entry)
    {
        const std::lock_guard<std::mutex> l (lock);
        entries.push_back (std::move (entry));
    }

    // Returns a copy taken under the lock, so the test can inspect the log while the worker keeps
    // appending.
    std::vector<std::string> snapshot()
    {
        const std::lock_guard<std::mutex> l (lock);
        return entries;
    }
};

// Records each packet and the calling thread's name under its own mutex. The counters are atomics
// so that waitFor predicates on the test thread can read them without taking that lock.
struct RecordingListener : UdpStreamHub::Listener
{
    RecordingListener (std::string tagToUse, CallLog* sharedLog = nullptr) : tag (std::move (tagToUse)), log (sharedLog) {}

    void onPacket (const juce::String& senderIp, const juce::String& payload) override
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            packets.push_back ({ senderIp, payload });
            // Empty when the caller is not a juce::Thread. The first test expects the worker's
            // name, "UDP Hub :" followed by the port.
            threadName = juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName()
                                                                      : juce::String();
        }
        if (log != nullptr)
            log->add (tag + ":packet");
        if (whilePacket)
            whilePacket();
        // Counted last, so once a test sees packetCount reach n, the packet is already stored and
        // whilePacket has returned.
        ++packetCount;
    }

    void onIdle() override
    {
        if (log != nullptr)
            log->add (tag + ":idle");
        // waitUntilBound also reads this counter to learn that the worker's socket is bound.
        ++idleCount;
    }

    std::vector<std::pair<juce::String, juce::String>> receivedPackets()
    {
        const std::lock_guard<std::mutex> l (lock);
        return packets;
    }

    const std::string tag;
    CallLog* log;
    // Optional hook that runs on the worker thread inside onPacket. The removal tests use it to
    // hold a delivery open for 300 ms.
    std::function<void()> whilePacket;
    std::atomic<int> packetCount { 0 };
    std::atomic<int> idleCount { 0 };
    std::mutex lock;
    std::vector<std::pair<juce::String, juce::String>> packets;
    juce::String threadName;
};

class UdpStreamHubTest : public ::testing::Test
{
protected:
    // The fixture's own reference keeps the shared hub alive for the whole test. The last test
    // skips itself when such a holder exists.
    std::shared_ptr<UdpStreamHub> hub = UdpStreamHub::getShared();
    // Each test gets its own port, so one test's subscriptions cannot receive another test's
    // datagrams.
    int port = UdpTest::freshPort();
    UdpTest::Peer device { "127.0.0.1" };

    // The worker binds on its own thread; datagrams sent before that are lost.
    void waitUntilBound (RecordingListener& listener)
    {
        // Compares against the count at the time of the call, so a tick that came earlier does not
        // count as proof of binding.
        const int before = listener.idleCount;
        ASSERT_TRUE (waitFor ([&] { return listener.idleCount > before; }));
    }
};
} // namespace

TEST_F (UdpStreamHubTest, TwoListenersOnOnePortGetEveryDatagramInSubscriptionOrderThenTheIdleTick)
{
    CallLog log;
    RecordingListener first ("A", &log), second ("B", &log);
    hub->addListener (port, &first);
    hub->addListener (port, &second);
    // Both listeners share the port's single worker, so the first listener's tick also shows that
    // the second listener's socket is bound.
    waitUntilBound (first);

    ASSERT_TRUE (device.send (port, "one"));
    ASSERT_TRUE (device.send (port, "two"));
    ASSERT_TRUE (waitFor ([&] { return first.packetCount == 2 && second.packetCount == 2; }));
    // Searches backwards for the last "A:packet". Three or more entries after it (B:packet,
    // A:idle, B:idle) mean the idle tick of the second datagram's pass has been logged, so the
    // order checks below see complete passes.
    ASSERT_TRUE (waitFor ([&]
    {
        const auto entries = log.snapshot();
        const auto last = std::find (entries.rbegin(), entries.rend(), "A:packet");
        return std::distance (entries.rbegin(), last) >= 3;
    }));

    // Once the last listener is removed, no further calls arrive, so the log and packet lists read
    // below are final.
    hub->removeListener (port, &second);
    hub->removeListener (port, &first);

    for (auto* l : { &first, &second })
    {
        const auto packets = l->receivedPackets();
        ASSERT_EQ (packets.size(), 2u);
        EXPECT_EQ (packets[0], std::make_pair (juce::String ("127.0.0.1"), juce::String ("one")));
        EXPECT_EQ (packets[1].second, "two");
        EXPECT_EQ (l->threadName, "UDP Hub :" + juce::String (port));
    }

    // Each datagram: A, then B, then the idle tick for A and B.
    const auto entries = log.snapshot();
    int seen = 0;
    // For two datagrams the log holds "A:packet, B:packet, A:idle, B:idle" twice. Extra idle pairs
    // may come between the passes, so only the three entries after each A:packet are checked, and
    // seen must end at 2.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i] != "A:packet")
            continue;
        ASSERT_LT (i + 3, entries.size());
        EXPECT_EQ (entries[i + 1], "B:packet");
        EXPECT_EQ (entries[i + 2], "A:idle");
        EXPECT_EQ (entries[i + 3], "B:idle");
        ++seen;
    }
    EXPECT_EQ (seen, 2);
}

TEST_F (UdpStreamHubTest, TheWorkerLivesExactlyAsLongAsThePortHasListeners)
{
    RecordingListener a ("A"), b ("B");

    hub->removeListener (port, &a); // no entry: nothing happens
    EXPECT_TRUE (UdpTest::portIsFree (port));

    hub->addListener (port, &a);
    hub->addListener (port, &a); // listed once
    hub->addListener (port, &b);
    waitUntilBound (a);
    EXPECT_FALSE (UdpTest::portIsFree (port));

    ASSERT_TRUE (device.send (port, "x"));
    ASSERT_TRUE (waitFor ([&] { return b.packetCount == 1; }));
    // A listener counted twice would read 2 here. Because a subscribed before b, a's call in the
    // pass has already run by the time b's count reaches 1.
    EXPECT_EQ (a.packetCount, 1);

    hub->removeListener (port, &b);
    EXPECT_FALSE (UdpTest::portIsFree (port));

    hub->removeListener (port, &a); // the one subscription of a ends, and with it the worker
    EXPECT_TRUE (UdpTest::portIsFree (port));

    // Idle ticks come every 100 ms. Waiting 250 ms without a new tick shows the worker stopped
    // when the port was freed.
    const int idlesAfterRemoval = a.idleCount;
    juce::Thread::sleep (250);
    EXPECT_EQ (a.idleCount, idlesAfterRemoval);
}

TEST_F (UdpStreamHubTest, IdleTicksComeAtLeastEveryHundredMillisecondsWithoutData)
{
    RecordingListener a ("A");
    hub->addListener (port, &a);
    waitUntilBound (a);

    // The baseline is read after binding, so only ticks during the one-second sleep are counted.
    const int before = a.idleCount;
    juce::Thread::sleep (1000);
    const int ticks = a.idleCount - before;
    hub->removeListener (port, &a);

    EXPECT_GE (ticks, 5);   // 10 expected; generous for a loaded machine
    EXPECT_EQ (a.packetCount, 0);
}

TEST_F (UdpStreamHubTest, RemovingTheLastListenerWhileDeliveringWaitsForTheDeliveryAndTheThread)
{
    RecordingListener a ("A");
    std::atomic<bool> inside { false }, finished { false };
    // Holds the delivery on the worker thread for 300 ms. inside tells the test that the call has
    // begun, and finished that it has returned.
    a.whilePacket = [&]
    {
        inside = true;
        juce::Thread::sleep (300);
        finished = true;
    };
    hub->addListener (port, &a);
    waitUntilBound (a);

    ASSERT_TRUE (device.send (port, "slow"));
    ASSERT_TRUE (waitFor ([&] { return inside.load(); }));

    // Blocks until the running onPacket returns and the worker has ended, so finished is already
    // true when it returns.
    hub->removeListener (port, &a);
    EXPECT_TRUE (finished);
    EXPECT_TRUE (UdpTest::portIsFree (port)); // thread ended and socket gone

    // A datagram sent to the now-free port must produce neither a packet call nor an idle call.
    const int packets = a.packetCount, idles = a.idleCount;
    ASSERT_TRUE (device.send (port, "late"));
    juce::Thread::sleep (200);
    EXPECT_EQ (a.packetCount, packets);
    EXPECT_EQ (a.idleCount, idles);
}

TEST_F (UdpStreamHubTest, RemovingOneOfTwoListenersWhileTheOtherIsCalledEndsItsCallsAtOnce)
{
    RecordingListener slow ("slow"), other ("other");
    std::atomic<bool> inside { false }, finished { false };
    slow.whilePacket = [&]
    {
        // exchange returns the previous value, so only the first call sleeps. The later "q"
        // datagram passes straight through.
        if (inside.exchange (true))
            return; // only the first packet is slow
        juce::Thread::sleep (300);
        finished = true;
    };
    hub->addListener (port, &slow);
    hub->addListener (port, &other);
    waitUntilBound (slow);

    ASSERT_TRUE (device.send (port, "p"));
    ASSERT_TRUE (waitFor ([&] { return inside.load(); }));
    hub->removeListener (port, &other); // waits for the series of onPacket calls that includes it
    // Although other's call came after slow's in the same pass, its removal returned only once
    // slow's 300 ms call had finished.
    EXPECT_TRUE (finished);

    const int otherPackets = other.packetCount, otherIdles = other.idleCount;
    ASSERT_TRUE (device.send (port, "q"));
    // slow reaching 2 shows that "q" was delivered; other's unchanged counters show its removal
    // took effect at once.
    ASSERT_TRUE (waitFor ([&] { return slow.packetCount == 2; }));
    EXPECT_EQ (other.packetCount, otherPackets);
    EXPECT_EQ (other.idleCount, otherIdles);

    hub->removeListener (port, &slow);
}

TEST_F (UdpStreamHubTest, DatagramsFromAnySenderAreDeliveredWithTheirAddress)
{
    RecordingListener a ("A");
    hub->addListener (port, &a);
    waitUntilBound (a);

    // Peers send from other loopback addresses. Each send waits for the previous delivery, so
    // packets[0] and packets[1] have a known order.
    UdpTest::Peer second ("127.0.0.2"), third ("127.0.0.3");
    ASSERT_TRUE (second.send (port, "from two"));
    ASSERT_TRUE (waitFor ([&] { return a.packetCount == 1; }));
    ASSERT_TRUE (third.send (port, "from three"));
    ASSERT_TRUE (waitFor ([&] { return a.packetCount == 2; }));
    hub->removeListener (port, &a);

    const auto packets = a.receivedPackets();
    EXPECT_EQ (packets[0], std::make_pair (juce::String ("127.0.0.2"), juce::String ("from two")));
    EXPECT_EQ (packets[1], std::make_pair (juce::String ("127.0.0.3"), juce::String ("from three")));
}

TEST_F (UdpStreamHubTest, OddDatagramsBecomeTheTextThePayloadRuleGivesAndNothingStalls)
{
    RecordingListener a ("A");
    hub->addListener (port, &a);
    waitUntilBound (a);

    // 65507 is 65535 minus the 20-byte IPv4 header and the 8-byte UDP header.
    const std::string largest (65507, 'k'); // the largest datagram IPv4 carries
    juce::String latin1;
    // Expected text for the invalid UTF-8 case: each byte becomes the character with the same code
    // point, so 0x41 becomes 'A'.
    for (auto c : { 0xC3, 0x28, 0xFF, 0x80, 0x41 })
        latin1 += juce::String::charToString ((juce::juce_wchar) c);

    struct Case { const char* what; std::string bytes; bool delivered; juce::String payload; };
    // Per case: whether onPacket fires and the exact text it gets. A zero byte ends the text, so
    // "\0abc" becomes an empty payload that is still delivered.
    const std::vector<Case> cases {
        { "empty datagram", std::string(), false, {} },
        { "zero byte inside", std::string ("ab\0cd", 5), true, "ab" },
        { "zero byte first", std::string ("\0abc", 4), true, "" },
        { "invalid UTF-8, bytes as Latin-1", "\xC3\x28\xFF\x80" "A", true, latin1 },
        { "64 KiB", largest, true, juce::String (largest) },
        { "plain text afterwards", "still running", true, "still running" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int before = a.packetCount;
        const int idlesBefore = a.idleCount;
        ASSERT_TRUE (device.send (port, c.bytes));

        if (c.delivered)
        {
            ASSERT_TRUE (waitFor ([&] { return a.packetCount == before + 1; }));
            const auto packets = a.receivedPackets();
            // Checking the length first makes a truncation, such as at a zero byte, show up as two
            // numbers rather than as two 64 KiB strings.
            EXPECT_EQ (packets.back().second.length(), c.payload.length());
            EXPECT_TRUE (packets.back().second == c.payload);
        }
        else
        {
            // The pass that read it still ends with an idle tick, and no packet appears.
            ASSERT_TRUE (waitFor ([&] { return a.idleCount >= idlesBefore + 3; }));
            // Three idle ticks span more than the pass that read the empty datagram, so a delayed
            // onPacket would have shown up by now.
            EXPECT_EQ (a.packetCount, before);
        }
    }

    hub->removeListener (port, &a);
}

TEST_F (UdpStreamHubTest, APortThatCannotBeBoundGivesNoCallsUntilItIsFree)
{
    // PortBlocker holds the port, so every bind attempt the worker makes fails until release().
    UdpTest::PortBlocker blocker (port);
    ASSERT_TRUE (blocker.isHolding());

    RecordingListener a ("A");
    hub->addListener (port, &a);
    // 700 ms covers at least one 500 ms retry. An unbound worker makes no calls, not even idle
    // ticks.
    juce::Thread::sleep (700);
    EXPECT_EQ (a.idleCount, 0);
    EXPECT_EQ (a.packetCount, 0);

    blocker.release(); // the worker retries every 500 ms
    // The first idle tick after the release shows that a retry has bound the port.
    ASSERT_TRUE (waitFor ([&] { return a.idleCount > 0; }));
    ASSERT_TRUE (device.send (port, "bound now"));
    ASSERT_TRUE (waitFor ([&] { return a.packetCount == 1; }));

    hub->removeListener (port, &a);
    EXPECT_TRUE (UdpTest::portIsFree (port));
}

TEST_F (UdpStreamHubTest, RemovingAListenerOfAPortNeverBoundReturnsPromptly)
{
    UdpTest::PortBlocker blocker (port);
    ASSERT_TRUE (blocker.isHolding());

    // Each removal cuts the worker's 500 ms retry wait short, 400 ms of it still to come: waited out, the eight
    // would take 3.2 s.
    juce::uint32 removing = 0;
    for (int i = 0; i < 8; ++i)
    {
        RecordingListener a ("A");
        hub->addListener (port, &a);
        // Removing 100 ms after subscribing falls inside the worker's first 500 ms retry wait.
        juce::Thread::sleep (100);

        const auto start = juce::Time::getMillisecondCounter();
        hub->removeListener (port, &a);
        removing += juce::Time::getMillisecondCounter() - start;
    }
    // Eight removals under 1000 ms in all shows that no removal waited out the rest of its retry
    // wait.
    EXPECT_LT (removing, 1000u);
}

TEST_F (UdpStreamHubTest, APortBeyond65535IsNeverBoundAsSomeOtherPort)
{
    const int tooLarge = 65536 + port; // a 16-bit truncation would bind `port`
    RecordingListener a ("A");
    hub->addListener (tooLarge, &a);
    // 700 ms covers a retry. The low port staying free and no idle tick arriving show that nothing
    // was bound.
    juce::Thread::sleep (700);
    EXPECT_TRUE (UdpTest::portIsFree (port));
    EXPECT_EQ (a.idleCount, 0);
    hub->removeListener (tooLarge, &a);
}

TEST (UdpStreamHubShared, OneHubWhileHeldAndANewOneAfterTheLastHolderLetGo)
{
    auto held = UdpStreamHub::getShared();
    // With another holder alive, dropping held would not destroy the hub, so the lifetime checks
    // below could not hold.
    if (held.use_count() > 1)
        GTEST_SKIP() << "another holder keeps the hub alive";

    // While any holder exists, getShared returns the same instance.
    EXPECT_EQ (UdpStreamHub::getShared(), held);

    const int port = UdpTest::freshPort();
    RecordingListener a ("A");
    held->addListener (port, &a);
    ASSERT_TRUE (waitFor ([&] { return a.idleCount > 0; }));

    std::weak_ptr<UdpStreamHub> old = held;
    held.reset(); // the hub goes with its last holder, and its worker with it
    EXPECT_TRUE (old.expired());
    // The port is free right after reset, so destroying the hub joined its worker and closed the
    // socket.
    EXPECT_TRUE (UdpTest::portIsFree (port));

    auto fresh = UdpStreamHub::getShared();
    // After the old hub expired, getShared creates a new one instead of returning null.
    ASSERT_NE (fresh, nullptr);
}
