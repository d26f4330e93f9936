/*
 * Runs sweeps of KOV::Broadcast over loopback and checks what each one leaves in the shared tree,
 * in the device list snapshot and in the log. Each test fakes the interface table through useTable
 * and puts FakeResponders on loopback addresses that answer the query with scripted text. It runs
 * the blocking sweep away from the message thread through sweep(). A PropertyRecorder, made right
 * after the Broadcast, keeps every value written to each property, so tests can compare the
 * sequence of writes and not only the end state. SetUp seeds an entry from an earlier sweep, so a
 * sweep that posts no list leaves exactly oldList.
 */
#include "DiscoveryTestSupport.h"
#include "FakeResponder.h"

#include "network/LogFile.h"

#include <kov_broadcast/kov_broadcast.h>

using namespace DiscoveryTest;

namespace
{
// A reply in the shape a device sends: the serial after "SNR": and then the device name.
std::string reply (const std::string& serial) { return "{\"SNR\": \"" + serial + "\", \"name\": \"MORVEX\"}"; }

// A script with a single reply, text, sent delayMs after the query; the lambda ignores the reply
// index.
FakeResponder::Script once (std::string text, int delayMs = 0)
{
    return { [text] (int) { return text; }, 1, delayMs, 0 };
}

double msSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }

class BroadcastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = makeTree();
        useTable (loopbackTable());
        make();
        // A list from an earlier sweep, so that a missing or empty snapshot shows.
        juce::ValueTree old (StateIds::DEVICE_IP);
        old.setProperty (StateIds::DEVICE_IP, "127.0.0.99", nullptr);
        old.setProperty (StateIds::SERIAL, "OLDOLDOLD9", nullptr);
        state.getChildWithName (StateIds::DEVICE_IP_LIST).appendChild (old, nullptr);
    }

    void TearDown() override
    {
        // The Broadcast goes before the recorder, and queued messages are pumped before the
        // default interface provider is put back for the next test.
        broadcast.reset();
        recorder.reset();
        TestSupport::pumpMessages (50);
        Platform::NetworkInterfaces::setProviderForTesting ({});
    }

    void make()
    {
        // The old recorder is dropped before the Broadcast is replaced, and a new one is made
        // after it, so the record starts from the new Broadcast.
        recorder.reset();
        broadcast = std::make_unique<KOV::Broadcast> ("MORVEX", state);
        recorder = std::make_unique<PropertyRecorder> (state);
    }

    KOV::Broadcast::SweepResult sweep()
    {
        // started marks the sweep's start for msSince.
        started = juce::Time::getMillisecondCounterHiRes();
        // The sweep blocks until it ends; runOffMessageThread runs it on another thread and hands
        // back its result.
        return runOffMessageThread<KOV::Broadcast::SweepResult> ([this] { return broadcast->broadcastToAllInterfaces(); });
    }

    TempLogFolder logs;
    juce::ValueTree state;
    std::unique_ptr<KOV::Broadcast> broadcast;
    std::unique_ptr<PropertyRecorder> recorder;
    double started = 0;
};

// The seeded list as listEntries shows it, address=serial.
const juce::StringArray oldList { "127.0.0.99=OLDOLDOLD9" };
} // namespace

TEST_F (BroadcastTest, SilentNetworkEndsAfterTheFirstWaitWithoutSnapshot)
{
    // The computer's own copy of its broadcast: exactly the 17 bytes, from port 4028.
    DatagramCatcher own ("0.0.0.0", 4029);
    ASSERT_TRUE (own.isReady());

    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);
    EXPECT_GE (msSince (started), 900.0); // the first reply wait, 1 s, was waited out

    const auto seen = own.collect (100);
    // The catcher on port 4029 sees the sweep's own query exactly once, sent from port 4028.
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].payload, "Ciao Mac ist hier");
    EXPECT_EQ (seen[0].senderPort, 4028);

    // BROADCAST goes up then down, and the count is reset to 0 once. No CONNECTION is written, and
    // the seeded list stays because no snapshot was posted.
    EXPECT_EQ (recorder->valuesOf (StateIds::BROADCAST), (std::vector<juce::var> { true, false }));
    EXPECT_EQ (recorder->valuesOf (StateIds::DEVICE_COUNT), (std::vector<juce::var> { 0 }));
    EXPECT_TRUE (recorder->valuesOf (StateIds::CONNECTION).empty());
    EXPECT_EQ (listEntries (state), oldList);

    const auto log = logs.text();
    EXPECT_TRUE (log.contains ("1:::Start Broadcast To All Interfaces:::kov_broadcast/Broadcast.cpp:::64:::\r\n")) << log;
    EXPECT_TRUE (log.contains ("1:::Ended Broadcast To All Interfaces:::kov_broadcast/Broadcast.cpp:::339:::\r\n")) << log;
}

TEST_F (BroadcastTest, TwoDevicesOnOneExchangeAreKeptInArrivalOrder)
{
    // The second responder is made first but answers 150 ms late, so the order comes from arrival,
    // not from construction.
    FakeResponder second ("127.255.255.255", "127.0.0.3", once (reply ("BBBBBBBBB2"), 150));
    FakeResponder first ("127.255.255.255", "127.0.0.2", once (reply ("AAAAAAAAA1")));
    ASSERT_TRUE (first.isReady() && second.isReady());

    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);

    // The count rises with each new device; CONNECTION is written once for the exchange.
    EXPECT_EQ (recorder->valuesOf (StateIds::DEVICE_COUNT), (std::vector<juce::var> { 0, 1, 2 }));
    EXPECT_EQ (recorder->valuesOf (StateIds::CONNECTION), (std::vector<juce::var> { 1 }));
    EXPECT_EQ (listEntries (state), (juce::StringArray { "127.0.0.2=AAAAAAAAA1", "127.0.0.3=BBBBBBBBB2" }));
    // Only the first device fills the empty SERIAL, even before that write has reached the tree.
    EXPECT_EQ (recorder->valuesOf (StateIds::SERIAL), (std::vector<juce::var> { "AAAAAAAAA1" }));

    const auto found = broadcast->getDeviceListSnapshot();
    EXPECT_EQ (found.deviceCount, 2);
    EXPECT_EQ (found.ipList, (juce::StringArray { "127.0.0.2", "127.0.0.3" }));
    EXPECT_EQ (found.serialList, (juce::StringArray { "AAAAAAAAA1", "BBBBBBBBB2" }));
    // foundIp is the address the empty SERIAL was filled from.
    EXPECT_EQ (found.foundIp, "127.0.0.2");
}

TEST_F (BroadcastTest, OneDeviceSeenOnTwoInterfacesIsKeptOnce)
{
    // Two interfaces, so the device gets the query twice and answers both times.
    useTable (loopbackTable (2));
    FakeResponder device ("127.255.255.255", "127.0.0.2", once (reply ("AAAAAAAAA1")));

    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);

    EXPECT_EQ (device.queries().size(), 2u);
    // The second answer comes from the same device, so the count does not rise again.
    EXPECT_EQ (recorder->valuesOf (StateIds::DEVICE_COUNT), (std::vector<juce::var> { 0, 1 }));
    EXPECT_EQ (listEntries (state), (juce::StringArray { "127.0.0.2=AAAAAAAAA1" }));
}

TEST_F (BroadcastTest, RepliesAreReadAsThePartsSay)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool exchangeOk;          // CONNECTION and a snapshot follow
        juce::String entry;       // the list entry, empty: none
    };
    // 511 bytes: the name, the colon and the serial, padded with dashes.
    const std::string padded511 = [] { std::string s = "MORVEX: \"SERIAL5110\""; s.resize (511, '-'); return s; }();
    // From the cases: a reply without the device name still counts as an exchange but adds no
    // entry; without a colon the entry takes the ten characters from the third byte; an entry may
    // carry an empty serial; 511 bytes is the largest reply kept and 512 fails the exchange; a
    // zero byte, kept by building the string with length 31, ends the text read; each byte that is
    // not UTF-8 becomes the character with the same code.
    const std::vector<Case> cases {
        { "without the device name", "{\"SNR\": \"AAAAAAAAA1\"}", true, {} },
        { "without a colon", "xxMORVEX1234567890", true, "127.0.0.2=MORVEX1234" },
        { "ending before the serial", "MORVEX:", true, "127.0.0.2=" },
        { "of exactly 511 bytes", padded511, true, "127.0.0.2=SERIAL5110" },
        { "of 512 bytes", padded511 + "-", false, {} },
        { "with a zero byte", std::string ("MORVEX: \"ABCDEFGHIJ\"\0: \"IGNOREDXXX", 31), true, "127.0.0.2=ABCDEFGHIJ" },
        { "not in UTF-8", "\xff\xfeMORVEX: \"\xc3\x28" "AB\x80\x81XYZW\"", true,
          "127.0.0.2=" + juce::String::charToString (0xc3) + "(AB" + juce::String::charToString (0x80)
              + juce::String::charToString (0x81) + "XYZW" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts over with a fresh tree, Broadcast and recorder, and the same seeded
        // entry as SetUp.
        state = makeTree();
        make();
        juce::ValueTree old (StateIds::DEVICE_IP);
        old.setProperty (StateIds::DEVICE_IP, "127.0.0.99", nullptr);
        old.setProperty (StateIds::SERIAL, "OLDOLDOLD9", nullptr);
        state.getChildWithName (StateIds::DEVICE_IP_LIST).appendChild (old, nullptr);

        // The responder lives for one iteration only, so no earlier case answers.
        FakeResponder anyone ("127.255.255.255", "127.0.0.2", once (c.bytes));
        EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);

        EXPECT_EQ (recorder->valuesOf (StateIds::CONNECTION).size(), c.exchangeOk ? 1u : 0u);
        // A failed exchange leaves the old list; one that got anything back posts this sweep's list.
        const auto expected = ! c.exchangeOk ? oldList : (c.entry.isEmpty() ? juce::StringArray() : juce::StringArray (c.entry));
        EXPECT_EQ (listEntries (state), expected);
    }
}

TEST_F (BroadcastTest, AnOversizedReplyFailsTheExchangeButKeepsWhatCameBefore)
{
    // Two replies 50 ms apart: a proper one, then 600 bytes, past the 511 limit.
    FakeResponder device ("127.255.255.255", "127.0.0.2",
                          { [] (int i) { return i == 0 ? reply ("AAAAAAAAA1") : std::string (600, 'M'); }, 2, 0, 50 });
    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);

    // The first device is counted and stays in the snapshot. The exchange as a whole fails,
    // though, so there is no CONNECTION and no posted list.
    EXPECT_EQ (recorder->valuesOf (StateIds::DEVICE_COUNT), (std::vector<juce::var> { 0, 1 }));
    EXPECT_TRUE (recorder->valuesOf (StateIds::CONNECTION).empty());
    EXPECT_EQ (listEntries (state), oldList) << "no exchange returned 1, so no snapshot";
    EXPECT_EQ (broadcast->getDeviceListSnapshot().deviceCount, 1);
}

TEST_F (BroadcastTest, TheStoredSerialIsKeptAndOnlyAnEmptyOneIsFilled)
{
    FakeResponder device ("127.255.255.255", "127.0.0.2", once (reply ("AAAAAAAAA1")));

    // Stored before the recorder is cleared, so only the sweep's own writes are recorded.
    state.setProperty (StateIds::SERIAL, "STORED0001", nullptr);
    recorder->clear();
    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);
    EXPECT_EQ (state.getProperty (StateIds::SERIAL).toString(), "STORED0001");
    EXPECT_TRUE (recorder->valuesOf (StateIds::SERIAL).empty());
    // No serial was filled, so no address is named as its source.
    EXPECT_TRUE (broadcast->getDeviceListSnapshot().foundIp.isEmpty());

    // With SERIAL gone, the next sweep fills it from the reply and names 127.0.0.2.
    state.removeProperty (StateIds::SERIAL, nullptr);
    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);
    EXPECT_EQ (state.getProperty (StateIds::SERIAL).toString(), "AAAAAAAAA1");
    EXPECT_EQ (broadcast->getDeviceListSnapshot().foundIp, "127.0.0.2");
}

// The serial a sweep filled in has landed, and the user then chooses a listed device without a serial: SERIAL is
// empty again before any other reply, so the next sweep fills it again and says where from.
TEST_F (BroadcastTest, ASerialEmptiedAfterItLandedIsFilledByTheNextSweep)
{
    {
        FakeResponder device ("127.255.255.255", "127.0.0.2", once (reply ("AAAAAAAAA1")));
        EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);
    }
    ASSERT_EQ (state.getProperty (StateIds::SERIAL).toString(), "AAAAAAAAA1");
    ASSERT_EQ (broadcast->getDeviceListSnapshot().foundIp, "127.0.0.2");

    state.setProperty (StateIds::SERIAL, "", nullptr);
    recorder->clear();

    FakeResponder other ("127.255.255.255", "127.0.0.3", once (reply ("BBBBBBBBB2")));
    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);
    // The emptied serial is filled again, once, from the new device.
    EXPECT_EQ (recorder->valuesOf (StateIds::SERIAL), (std::vector<juce::var> { "BBBBBBBBB2" }));
    EXPECT_EQ (broadcast->getDeviceListSnapshot().foundIp, "127.0.0.3");
}

TEST_F (BroadcastTest, AStreamOfRepliesCannotHoldTheSweepOpen)
{
    // Distinct serials every millisecond, for as long as anyone listens.
    FakeResponder flood ("127.255.255.255", "127.0.0.2",
                         { [] (int i) { return reply (juce::String (i).paddedLeft ('0', 10).toStdString()); }, -1, 0, 1 });
    // The flood sends distinct zero-padded serials with no reply limit, so only the sweep's own
    // caps end the exchange.
    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);
    const auto took = msSince (started);

    // Uncapped, the exchange would last as long as the flood does, which is for ever.
    EXPECT_LT (took, 15000.0) << "the exchange is capped at " << KOV::Broadcast::maxExchangeMs << " ms";
    // More replies went out than the device cap, yet the snapshot and the list hold exactly
    // maxDevicesPerSweep.
    EXPECT_GT (flood.repliesSent(), KOV::Broadcast::maxDevicesPerSweep);
    EXPECT_EQ (broadcast->getDeviceListSnapshot().deviceCount, KOV::Broadcast::maxDevicesPerSweep);
    EXPECT_EQ (state.getChildWithName (StateIds::DEVICE_IP_LIST).getNumChildren(), KOV::Broadcast::maxDevicesPerSweep);
}

TEST_F (BroadcastTest, AbortEndsTheWaitAndDestructionDropsTheQueuedExchanges)
{
    // Five interfaces queue five exchanges, and each of them would wait for replies.
    useTable (loopbackTable (5));
    DatagramCatcher own ("0.0.0.0", 4029);

    // Written on the caller thread and read here only after the join.
    std::atomic<KOV::Broadcast::SweepResult> result { KOV::Broadcast::SweepResult::noInterface };
    std::thread caller ([&] { result = broadcast->broadcastToAllInterfaces(); });
    // Waits up to 5 s for the first query copy, so the abort comes while an exchange is waiting.
    ASSERT_FALSE (own.collect (5000).empty()) << "the first exchange has started";
    const auto abortAt = juce::Time::getMillisecondCounterHiRes();
    broadcast->abortFlag = true;
    caller.join();
    // An aborted sweep still reports started and logs its end.
    EXPECT_EQ (result.load(), KOV::Broadcast::SweepResult::started);
    // The four queued exchanges would keep it waiting 1 s each, more than twice this.
    EXPECT_LT (msSince (abortAt), 2000.0) << "the caller stops waiting at once, not after five exchanges";
    EXPECT_TRUE (logs.text().contains ("Ended Broadcast To All Interfaces"));

    const auto destroyAt = juce::Time::getMillisecondCounterHiRes();
    broadcast.reset();
    // Exchanges run instead of dropped or stopped hold the destructor up to its wait for the pool, twice this.
    EXPECT_LT (msSince (destroyAt), KOV::Broadcast::poolWaitOnDestructionMs / 2.0);

    // Gives any queued exchange that survived time to send its query.
    TestSupport::pumpMessages (1500);
    EXPECT_TRUE (own.collect (0).size() <= 1u) << "queued exchanges never ran";
    // Aborted, the sweep posts no final list, so the seed stays.
    EXPECT_EQ (listEntries (state), oldList) << "no final snapshot";
}

TEST_F (BroadcastTest, NoInterfaceToSendOnFailsWithAnEmptyList)
{
    auto table = loopbackTable();
    table.adapterAddresses = { "10.77.0.1" }; // lists no address of the table
    useTable (table);

    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::noInterface);
    // A silent sweep keeps oldList, but finding no interface empties the list, and the end is
    // never logged.
    EXPECT_TRUE (listEntries (state).isEmpty());
    EXPECT_EQ (recorder->valuesOf (StateIds::BROADCAST), (std::vector<juce::var> { true, false }));
    EXPECT_TRUE (logs.text().contains ("Start Broadcast"));
    EXPECT_FALSE (logs.text().contains ("Ended Broadcast"));

    auto unreadable = loopbackTable();
    // A table that cannot be read is treated the same as one with no usable interface.
    unreadable.addressTableRead = false;
    useTable (unreadable);
    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::noInterface);
}

TEST_F (BroadcastTest, AnInterfaceWithoutBroadcastGetsItsNetworkAddress)
{
    useTable (loopbackTable (1, false));
    DatagramCatcher network ("127.0.0.0", 4029);
    ASSERT_TRUE (network.isReady());

    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);
    const auto seen = network.collect (100);
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].payload, "Ciao Mac ist hier");
}

TEST_F (BroadcastTest, TcpQuitRaisesBroadcastDown)
{
    state.setProperty (StateIds::TCP_QUIT, true, nullptr);
    // BROADCAST_DOWN is read right after TCP_QUIT is set, so the reaction must happen within that
    // write.
    EXPECT_TRUE ((bool) state.getProperty (StateIds::BROADCAST_DOWN));
}

TEST_F (BroadcastTest, AfterTheTreeIsReplacedResultsGoToTheLiveTree)
{
    FakeResponder device ("127.255.255.255", "127.0.0.2", once (reply ("AAAAAAAAA1")));
    // before still refers to the original tree after state is reassigned.
    auto before = state;

    // As a preset load does: a new tree with the list carried over and the runtime SERIAL kept.
    auto replacement = makeTree();
    replacement.setProperty (StateIds::SERIAL, "STORED0001", nullptr);
    replacement.appendChild (before.getChildWithName (StateIds::DEVICE_IP_LIST).createCopy(), nullptr);
    // Assigning to state makes the same ValueTree object refer to the replacement; results must
    // land there and not on before's tree.
    state = replacement;

    EXPECT_EQ (sweep(), KOV::Broadcast::SweepResult::started);
    EXPECT_EQ (listEntries (state), (juce::StringArray { "127.0.0.2=AAAAAAAAA1" }));
    EXPECT_EQ (listEntries (before), oldList);
    // SERIAL was not empty, so it is kept.
    EXPECT_EQ (state.getProperty (StateIds::SERIAL).toString(), "STORED0001");
    EXPECT_EQ ((int) state.getProperty (StateIds::DEVICE_COUNT), 1);
}
