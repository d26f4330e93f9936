/*
 * Tests the receiver that sits on a processor's state tree. Each test drives it either with real
 * datagrams sent to a port the shared hub binds, or by calling onPacket and onIdle directly as the
 * hub would, and then reads the results from tree properties and from a recorder that logs every
 * write to the four output properties. Writes to DEVICE_IP and DEVICE_PORT start, move or end the
 * subscription. A settable fake millisecond clock lets the heartbeat time-out be checked at exact
 * values, including across the 32-bit counter wrap. The receiver posts what it stores to the
 * message thread, so each check first pumps or drains the message loop.
 */
#include "plugin/PluginProcessor.h"
#include "support/TreeHost.h"
#include "state/StateIds.h"
#include "network/UDPReceiver.h"
#include "support/JuceTestEnvironment.h"

#include "support/UdpTestPeer.h"

#include <atomic>
#include <thread>

using TestSupport::runMessageLoopUntil;

namespace
{
// Shared by every rig built with the fake clock. It is atomic because the receiver may read it
// from the hub's thread while the test changes it.
std::atomic<juce::uint32> fakeNow { 0 };
// A plain function, so that its address can be handed to the receiver's constructor.
juce::uint32 fakeClock() { return fakeNow.load(); }


// Every change of the receiver's output properties, in order.
struct OutputRecorder : juce::ValueTree::Listener
{
    // Keeps the value as it was at the moment of the write, so a later overwrite does not hide an
    // earlier one.
    struct Change { juce::Identifier id; juce::var value; };
    std::vector<Change> changes;

    // Writes the tests make to other properties, such as DEVICE_IP and DEVICE_PORT, are left out.
    // The tests' own writes to the knob and comp texts (the "unset" sentinels) are recorded too.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override
    {
        using namespace StateIds;
        if (id == UDP_CONNECTED || id == UDP_CONNECTION_REASON || id == UDP_JSON_DATA_KNOBS || id == UDP_JSON_DATA_COMP)
            changes.push_back ({ id, tree.getProperty (id) });
    }

    // Counts writes to one identifier, whatever value each one carried.
    int count (const juce::Identifier& id) const
    {
        return (int) std::count_if (changes.begin(), changes.end(), [&] (const Change& c) { return c.id == id; });
    }
};

// A processor's tree with a receiver on it; the receiver can be given the fake clock.
struct Rig
{
    // With useFakeClock set, the receiver reads fakeNow instead of the real millisecond counter.
    explicit Rig (bool useFakeClock = false)
    {
        // The recorder is attached before the receiver exists, so nothing the receiver writes,
        // even while it is being built, escapes it.
        apvts.state.addListener (&recorder);
        receiver = useFakeClock ? std::make_unique<KOV::UDPReceiver> (apvts, &fakeClock)
                                : std::make_unique<KOV::UDPReceiver> (apvts);
    }

    ~Rig()
    {
        // The receiver goes first, while the recorder is still attached and the tree is still
        // alive, so anything it writes as it stops lands on live objects.
        receiver.reset();
        apvts.state.removeListener (&recorder);
    }

    juce::var get (const juce::Identifier& id) { return apvts.state.getProperty (id); }
    // Passing no undo manager still notifies listeners at once. So the receiver reacts inside this
    // call: one test checks that a port is freed right after a set.
    void set (const juce::Identifier& id, const juce::var& v) { apvts.state.setProperty (id, v, nullptr); }

    // A rig given only an address and no port binds nothing, so tests that want real datagrams
    // call this instead.
    void subscribe (const juce::String& ip, int port)
    {
        set (StateIds::DEVICE_IP, ip);
        set (StateIds::DEVICE_PORT, port);
    }

    // A property that has never been written reads as a void var, which converts to false.
    bool isConnected() { return (bool) get (StateIds::UDP_CONNECTED); }
    juce::String knobs() { return get (StateIds::UDP_JSON_DATA_KNOBS).toString(); }
    juce::String comp() { return get (StateIds::UDP_JSON_DATA_COMP).toString(); }

    TreeHost host;
    juce::AudioProcessorValueTreeState apvts { host, nullptr, "MORVEX", TreeHost::oneParameter() };
    OutputRecorder recorder;
    std::unique_ptr<KOV::UDPReceiver> receiver;
};

// Runs the message loop until everything posted so far has run.
void drainMessages()
{
    // The flag is shared-owned because, if the wait times out, the callback can still run after
    // this function has returned. The queue runs in order, so once the flag is set, everything
    // posted before it has run.
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    // A failing ASSERT here returns only from this helper, not from the test that called it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return done->load(); }, 10000));
}

// The hub binds on its own thread, so the first datagrams may find no socket yet: repeat until seen.
bool sendUntil (const UdpTest::Peer& peer, int port, const std::string& bytes, const std::function<bool()>& seen,
                int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! seen())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        // The send's result is ignored: a lost or unbound send is simply repeated on the next
        // round.
        peer.send (port, bytes);
        // Runs the loop for up to 50 ms between sends, so posted texts can land and the datagram
        // is repeated about every 50 ms until it is seen.
        runMessageLoopUntil (seen, 50);
    }
    return true;
}

// The hub's worker binds on its own thread shortly after the subscription.
bool becomesHeld (int port)
{
    // The port counts as held once it can no longer be bound from here, which means the hub's
    // socket has it.
    return runMessageLoopUntil ([port] { return ! UdpTest::portIsFree (port); }, 5000);
}

// The receiver cuts at the first "]],". The knobs text is everything up to and including "]]" plus
// a closing brace: {"knobs":[[10,0,0,0,0],[20,0,0,0,1]]}. The comp text is "{" plus what follows
// the single skipped blank: {"comp":7}.
const std::string deviceDatagram = R"({"knobs":[[10,0,0,0,0],[20,0,0,0,1]], "comp":7})";
} // namespace

TEST (UDPReceiver, FirstDeviceDatagramConnectsOnceAndStoresTheTwoTexts)
{
    Rig rig;
    EXPECT_EQ (rig.get (StateIds::MANUAL_OVERRIDE), juce::var (false));

    const int port = UdpTest::freshPort();
    rig.subscribe ("127.0.0.1", port);
    UdpTest::Peer device ("127.0.0.1");

    // The knobs text and the connected flag are each waited for on their own, so the test does not
    // depend on which one the receiver writes first.
    ASSERT_TRUE (sendUntil (device, port, deviceDatagram, [&] { return rig.knobs().isNotEmpty(); }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.isConnected(); }, 5000));
    EXPECT_EQ (rig.knobs(), R"({"knobs":[[10,0,0,0,0],[20,0,0,0,1]]})");
    EXPECT_EQ (rig.comp(), R"({"comp":7})");
    EXPECT_EQ (rig.get (StateIds::UDP_CONNECTION_REASON).toString(), "Receiving data");

    // Equal datagrams store equal texts: nobody is told again. A different one is stored.
    device.send (port, deviceDatagram);
    // These sends are not checked because their expected effect is nothing at all.
    device.send (port, deviceDatagram);
    const std::string next = R"({"knobs":[[11,0,0,0,0]], "comp":8})";
    ASSERT_TRUE (sendUntil (device, port, next, [&] { return rig.comp() == R"({"comp":8})"; }));
    // Lets any stores the repeated datagrams posted run before the counts are read.
    drainMessages();

    // Two knob writes: the first datagram and the next one. The connected flag and the reason were
    // each set once, on the first datagram.
    EXPECT_EQ (rig.recorder.count (StateIds::UDP_JSON_DATA_KNOBS), 2);
    EXPECT_EQ (rig.recorder.count (StateIds::UDP_CONNECTED), 1);
    EXPECT_EQ (rig.recorder.count (StateIds::UDP_CONNECTION_REASON), 1);
}

TEST (UDPReceiver, FramingCutsAtTheFirstSeparatorAndSkipsOneCharacterAfterIt)
{
    // When stored is false, the test also checks that the knob text received no write.
    struct Case { const char* what; juce::String payload; bool stored; juce::String knobs, comp; };
    const std::vector<Case> cases {
        { "no separator: nothing stored", R"({"knobs":[[1,0,0,0,0]] "comp":5})", false, {}, {} },
        { "device form", R"({"knobs":[[1,0,0,0,0]], "comp":5})", true, R"({"knobs":[[1,0,0,0,0]]})", R"({"comp":5})" },
        { "separator first", R"(]], "comp":6})", true, "]]}", R"({"comp":6})" },
        { "ends right after the separator", R"({"knobs":[[2]],)", true, R"({"knobs":[[2]]})", "{" },
        { "exactly one character after it", R"({"knobs":[[3]],X)", true, R"({"knobs":[[3]]})", "{" },
        { "no blank: the quote is lost", R"({"knobs":[[4]],"comp":5})", true, R"({"knobs":[[4]]})", R"({comp":5})" },
        { "first of two separators", R"({"knobs":[[5]], "x":[[6]], "comp":9})", true, R"({"knobs":[[5]]})",
          R"({"x":[[6]], "comp":9})" },
        { "empty payload", "", false, {}, {} },
    };

    Rig rig;
    rig.set (StateIds::DEVICE_IP, "10.77.0.5"); // no port: the test plays the hub itself

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Sentinels show whether a case wrote anything. Because these writes are recorded too, the
        // count is read only after them.
        rig.set (StateIds::UDP_JSON_DATA_KNOBS, "unset");
        rig.set (StateIds::UDP_JSON_DATA_COMP, "unset");
        const auto changesBefore = rig.recorder.count (StateIds::UDP_JSON_DATA_KNOBS);

        // Called on the test thread as the hub would call it. The store is still posted, hence the
        // drain that follows.
        rig.receiver->onPacket ("10.77.0.5", c.payload);
        drainMessages();

        // Holds even for payloads with no separator or no bytes: the sender's address alone makes
        // a datagram a heartbeat.
        EXPECT_TRUE (rig.isConnected()); // every device datagram is a heartbeat
        if (c.stored)
        {
            EXPECT_EQ (rig.knobs(), c.knobs);
            EXPECT_EQ (rig.comp(), c.comp);
        }
        else
        {
            EXPECT_EQ (rig.recorder.count (StateIds::UDP_JSON_DATA_KNOBS), changesBefore);
            EXPECT_EQ (rig.knobs(), "unset");
            EXPECT_EQ (rig.comp(), "unset");
        }
    }
}

TEST (UDPReceiver, HeartbeatTimesOutAfterMoreThan3000MillisecondsAcrossACounterWrap)
{
    // Starts with no wrap, with a wrap while idle, and with a wrap at the boundary. For example,
    // from 0xFFFFFFFF the later times wrap to 2999 and 3000, and the test still expects 3000 and
    // 3001 ms of silence.
    for (const juce::uint32 start : { 1000u, 0xFFFFF000u, 0xFFFFFFFFu, 0u })
    {
        SCOPED_TRACE (start);
        Rig rig (true);
        rig.set (StateIds::DEVICE_IP, "10.77.0.5");

        // Before any heartbeat, even a long silence writes no connected flag.
        fakeNow = start + 50000u;
        rig.receiver->onIdle(); // never connected: silence publishes nothing
        drainMessages();
        EXPECT_EQ (rig.recorder.count (StateIds::UDP_CONNECTED), 0);

        // Moving the clock back is harmless here, because no heartbeat has yet been measured from
        // it.
        fakeNow = start;
        rig.receiver->onPacket ("10.77.0.5", "beat");
        drainMessages();
        ASSERT_TRUE (rig.isConnected());

        fakeNow = start + 3000u; // wraps for the later starts
        rig.receiver->onIdle();
        drainMessages();
        EXPECT_TRUE (rig.isConnected());

        // Exactly 3000 ms of silence kept the connection. One millisecond more ends it.
        fakeNow = start + 3001u;
        rig.receiver->onIdle();
        drainMessages();
        EXPECT_FALSE (rig.isConnected());
        EXPECT_EQ (rig.get (StateIds::UDP_CONNECTION_REASON).toString(), "Heartbeat timeout");

        // Repeated idles while already disconnected, and datagrams from another address, leave the
        // count at two: connect, then time-out.
        fakeNow = start + 9000u;
        rig.receiver->onIdle();
        rig.receiver->onPacket ("10.77.0.6", "another sender is no heartbeat");
        rig.receiver->onIdle();
        drainMessages();
        EXPECT_EQ (rig.recorder.count (StateIds::UDP_CONNECTED), 2);

        // The device's next datagram reconnects, which is the third write of the flag.
        rig.receiver->onPacket ("10.77.0.5", "back");
        drainMessages();
        EXPECT_TRUE (rig.isConnected());
        EXPECT_EQ (rig.get (StateIds::UDP_CONNECTION_REASON).toString(), "Receiving data");
        EXPECT_EQ (rig.recorder.count (StateIds::UDP_CONNECTED), 3);
    }
}

TEST (UDPReceiver, AStreamThatStopsTimesOutAndComesBackWithTheNextDatagram)
{
    Rig rig;
    const int port = UdpTest::freshPort();
    rig.subscribe ("127.0.0.1", port);
    UdpTest::Peer device ("127.0.0.1");

    ASSERT_TRUE (sendUntil (device, port, deviceDatagram, [&] { return rig.isConnected(); }));
    // Read after the datagram was already heard, so it is slightly later than the real last
    // heartbeat. The 10 ms margin below allows for that.
    const auto lastSent = juce::Time::getMillisecondCounter();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig.isConnected(); }, 15000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - lastSent, 2990u); // never before the 3000 ms
    EXPECT_EQ (rig.get (StateIds::UDP_CONNECTION_REASON).toString(), "Heartbeat timeout");
    // Two writes: connected on the first datagram, then disconnected by the time-out.
    EXPECT_EQ (rig.recorder.count (StateIds::UDP_CONNECTED), 2);

    ASSERT_TRUE (sendUntil (device, port, deviceDatagram, [&] { return rig.isConnected(); }));
    EXPECT_EQ (rig.get (StateIds::UDP_CONNECTION_REASON).toString(), "Receiving data");
}

TEST (UDPReceiver, DatagramsOfOtherSendersAreNeitherStoredNorAHeartbeat)
{
    Rig rig (true);
    fakeNow = 100;
    const int port = UdpTest::freshPort();
    rig.subscribe ("127.0.0.1", port);
    UdpTest::Peer device ("127.0.0.1"), stranger ("127.0.0.2");

    for (int i = 0; i < 20; ++i)
    {
        stranger.send (port, deviceDatagram);
        TestSupport::pumpMessages (20);
    }
    drainMessages();
    // Nothing at all was written: neither texts nor a connection.
    EXPECT_TRUE (rig.recorder.changes.empty());

    ASSERT_TRUE (sendUntil (device, port, deviceDatagram, [&] { return rig.isConnected(); }));

    // The device goes quiet while the stranger keeps sending: the time-out still comes.
    fakeNow = 100 + 3001;
    // A real-time bound for a loop that otherwise waits on the receiver's own idle check.
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (rig.isConnected() && juce::Time::getMillisecondCounter() < end)
    {
        stranger.send (port, R"({"knobs":[[99]], "comp":1})");
        TestSupport::pumpMessages (10);
    }
    EXPECT_FALSE (rig.isConnected());
    EXPECT_EQ (rig.get (StateIds::UDP_CONNECTION_REASON).toString(), "Heartbeat timeout");
    // Still the device's text from before; the stranger's comp 1 was never stored.
    EXPECT_EQ (rig.comp(), R"({"comp":7})");
}

TEST (UDPReceiver, TextsQueuedForAnAddressThatChangedMeanwhileAreDropped)
{
    Rig rig;
    rig.set (StateIds::DEVICE_IP, "10.77.0.5");

    rig.receiver->onPacket ("10.77.0.5", R"({"knobs":[[1]], "comp":1})"); // posted, not yet run
    // The address changes before the message loop has run the posted store, and the drain below
    // shows that the store was dropped.
    rig.set (StateIds::DEVICE_IP, "10.77.0.6");
    drainMessages();
    EXPECT_EQ (rig.recorder.count (StateIds::UDP_JSON_DATA_KNOBS), 0);
    EXPECT_EQ (rig.recorder.count (StateIds::UDP_JSON_DATA_COMP), 0);

    rig.receiver->onPacket ("10.77.0.5", R"({"knobs":[[2]], "comp":2})"); // the old device no longer counts
    rig.receiver->onPacket ("10.77.0.6", R"({"knobs":[[3]], "comp":3})");
    drainMessages();
    EXPECT_EQ (rig.knobs(), R"({"knobs":[[3]]})");
    EXPECT_EQ (rig.recorder.count (StateIds::UDP_JSON_DATA_KNOBS), 1);
}

TEST (UDPReceiver, ANewAddressOnTheSamePortKeepsTheSubscription)
{
    Rig rig;
    const int port = UdpTest::freshPort();
    rig.subscribe ("127.0.0.1", port);
    UdpTest::Peer oldDevice ("127.0.0.1"), newDevice ("127.0.0.2");
    ASSERT_TRUE (sendUntil (oldDevice, port, deviceDatagram, [&] { return rig.knobs().isNotEmpty(); }));

    rig.set (StateIds::DEVICE_IP, "127.0.0.2");
    // Changing only the address keeps the port bound and the connection flag as it was.
    EXPECT_FALSE (UdpTest::portIsFree (port));
    EXPECT_TRUE (rig.isConnected());

    oldDevice.send (port, R"({"knobs":[[66]], "comp":66})");
    ASSERT_TRUE (sendUntil (newDevice, port, R"({"knobs":[[77]], "comp":77})",
                            [&] { return rig.comp() == R"({"comp":77})"; }));
    // Two comp writes, 7 and 77. The old device's 66 was not stored, and the flag stayed connected
    // throughout.
    EXPECT_EQ (rig.recorder.count (StateIds::UDP_JSON_DATA_COMP), 2);
    EXPECT_EQ (rig.recorder.count (StateIds::UDP_CONNECTED), 1);
}

TEST (UDPReceiver, APortChangeMovesTheSubscriptionAndRestartsTheSilenceMeasurement)
{
    Rig rig (true);
    fakeNow = 10000;
    const int first = UdpTest::freshPort(), second = UdpTest::freshPort();
    rig.subscribe ("127.0.0.1", first);
    UdpTest::Peer device ("127.0.0.1");
    ASSERT_TRUE (sendUntil (device, first, deviceDatagram, [&] { return rig.isConnected(); }));

    // The silence measurement restarts here. Without the restart, 15500 would already be 5500 ms
    // after the heartbeat at 10000.
    fakeNow = 12500;
    rig.set (StateIds::DEVICE_PORT, second);
    // The old port is freed inside the set. The new one is bound later, on the hub's thread.
    EXPECT_TRUE (UdpTest::portIsFree (first));
    EXPECT_TRUE (becomesHeld (second));

    fakeNow = 15500; // 3000 ms after the new subscription: no time-out yet
    // Gives the hub's idle calls real time to run while the fake clock sits exactly 3000 ms past
    // the port change.
    TestSupport::pumpMessages (300);
    drainMessages();
    EXPECT_TRUE (rig.isConnected());
    EXPECT_EQ (rig.recorder.count (StateIds::UDP_CONNECTED), 1);

    fakeNow = 15501;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig.isConnected(); }, 5000));
    EXPECT_EQ (rig.get (StateIds::UDP_CONNECTION_REASON).toString(), "Heartbeat timeout");

    ASSERT_TRUE (sendUntil (device, second, deviceDatagram, [&] { return rig.isConnected(); }));
}

TEST (UDPReceiver, ClearingTheAddressEndsTheSubscriptionAndTellsOnlyWhenItWasReceiving)
{
    {
        SCOPED_TRACE ("receiving");
        Rig rig;
        const int port = UdpTest::freshPort();
        rig.subscribe ("127.0.0.1", port);
        UdpTest::Peer device ("127.0.0.1");
        ASSERT_TRUE (sendUntil (device, port, deviceDatagram, [&] { return rig.isConnected(); }));

        // Clearing the address frees the port at once and posts a disconnect with its own reason,
        // which is the second write of the flag.
        rig.set (StateIds::DEVICE_IP, "");
        EXPECT_TRUE (UdpTest::portIsFree (port));
        drainMessages();
        EXPECT_FALSE (rig.isConnected());
        EXPECT_EQ (rig.get (StateIds::UDP_CONNECTION_REASON).toString(), "Receiver stopped");
        EXPECT_EQ (rig.recorder.count (StateIds::UDP_CONNECTED), 2);
    }
    {
        SCOPED_TRACE ("never received");
        Rig rig;
        const int port = UdpTest::freshPort();
        rig.subscribe ("127.0.0.1", port);
        EXPECT_TRUE (becomesHeld (port));

        // Port 0 ends the subscription too. Since nothing was ever received, nothing is written.
        rig.set (StateIds::DEVICE_PORT, 0);
        EXPECT_TRUE (UdpTest::portIsFree (port));
        drainMessages();
        EXPECT_TRUE (rig.recorder.changes.empty());
    }
}

TEST (UDPReceiver, DestroyingTheReceiverWhileTheDeviceStreamsLeavesNothingBehind)
{
    Rig rig;
    const int port = UdpTest::freshPort();
    rig.subscribe ("127.0.0.1", port);

    std::atomic<bool> streaming { true };
    std::thread device ([&]
    {
        UdpTest::Peer peer ("127.0.0.1");
        // Sends up to 20000 numbered datagrams about 1 ms apart, until the test clears the flag.
        for (int i = 0; streaming && i < 20000; ++i)
        {
            peer.send (port, R"({"knobs":[[)" + std::to_string (i) + R"(]], "comp":1})");
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // More than twenty stores show that the stream is flowing before the receiver is destroyed
    // mid-stream.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.recorder.count (StateIds::UDP_JSON_DATA_KNOBS) > 20; }, 10000));

    rig.receiver.reset(); // texts of datagrams still queued must find no receiver
    // Snapshot of the writes so far. Anything written after the reset would show up as a larger
    // count.
    const auto changes = rig.recorder.changes.size();
    EXPECT_TRUE (UdpTest::portIsFree (port));
    TestSupport::pumpMessages (200);
    drainMessages();
    EXPECT_EQ (rig.recorder.changes.size(), changes);

    streaming = false;
    device.join();
}

TEST (UDPReceiver, BadDatagramsLeaveTheStreamRunning)
{
    Rig rig;
    const int port = UdpTest::freshPort();
    rig.subscribe ("127.0.0.1", port);
    UdpTest::Peer device ("127.0.0.1");
    ASSERT_TRUE (sendUntil (device, port, deviceDatagram, [&] { return rig.isConnected(); }));

    const std::string head = R"({"knobs":[[)", tail = "]], ";
    // 65507 is the largest UDP payload over IPv4. With an 11-byte head and a 4-byte tail this
    // gives 65472 ones, leaving room for 19 twos and a closing brace.
    const auto filler = 65507 - head.size() - tail.size() - 20;
    const std::string largest = head + std::string (filler, '1') + tail + std::string (19, '2') + "}";
    ASSERT_EQ (largest.size(), 65507u);

    juce::String latin1Comp ("{\"comp\":\"");
    // The expected text holds the two bytes as code points U+00FF and U+00C3, one character per
    // byte.
    latin1Comp << juce::String::charToString (0xFF) << juce::String::charToString (0xC3) << "(\"}";

    struct Case { const char* what; std::string bytes; juce::String knobs, comp; };
    // The zero-byte case is 33 bytes long, so the NUL and "garbage" are really sent, and the
    // expected texts end at the NUL.
    const std::vector<Case> cases {
        { "64 KiB", largest, juce::String (head + std::string (filler, '1') + "]]}"), "{" + juce::String (std::string (19, '2')) + "}" },
        { "invalid UTF-8", "{\"knobs\":[[2]], \"comp\":\"\xFF\xC3(\"}", R"({"knobs":[[2]]})", latin1Comp },
        { "zero bytes", std::string(), {}, {} },
        { "a zero byte inside", std::string ("{\"knobs\":[[3]], \"comp\":3}\0garbage", 33), R"({"knobs":[[3]]})", R"({"comp":3})" },
        { "missing separator", R"({"knobs":[[4]] "comp":4})", {}, {} },
        { "normal afterwards", R"({"knobs":[[5]], "comp":5})", R"({"knobs":[[5]]})", R"({"comp":5})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        device.send (port, c.bytes);
        // A case that stores nothing cannot be waited for, so it only pumps the loop. The next
        // case that stores something shows the stream kept running.
        if (c.knobs.isNotEmpty())
        {
            ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.knobs() == c.knobs; }, 5000));
            EXPECT_TRUE (rig.comp() == c.comp);
        }
        else
        {
            TestSupport::pumpMessages (100);
        }
        // No bad datagram from the device's address may cost the connection.
        EXPECT_TRUE (rig.isConnected());
    }
}

TEST (UDPReceiver, TheProcessorBuildsAReceiverThatFollowsItsDevice)
{
    const int port = UdpTest::freshPort();
    {
        KOV::PluginProcessor processor;
        // A ValueTree handle onto the processor's own state, so writes through it reach the
        // receiver the processor built.
        auto root = processor.apvts.state;
        EXPECT_EQ (root.getProperty (StateIds::MANUAL_OVERRIDE), juce::var (false));

        root.setProperty (StateIds::DEVICE_IP, "127.0.0.1", nullptr);
        root.setProperty (StateIds::DEVICE_PORT, port, nullptr);
        UdpTest::Peer device ("127.0.0.1");
        ASSERT_TRUE (sendUntil (device, port, deviceDatagram,
                                [&] { return root.getProperty (StateIds::UDP_JSON_DATA_KNOBS).toString().isNotEmpty(); }));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return (bool) root.getProperty (StateIds::UDP_CONNECTED); }, 5000));
        EXPECT_EQ (root.getProperty (StateIds::UDP_JSON_DATA_COMP).toString(), R"({"comp":7})");
        // The processor's receiver still holds the port while the processor is alive.
        EXPECT_FALSE (UdpTest::portIsFree (port));
    }
    EXPECT_TRUE (UdpTest::portIsFree (port)); // its receiver left the port with it
}
