/*
 * Runs discovery against two simulated units, each in a network namespace of its own on a bridge
 * shared with the computer. The bridge and both units are built once per suite. If that fails,
 * SetUp skips every test, and each test checks that both units are still running. The tests sweep
 * by broadcast, find a unit through the finder, and add a second computer interface on the same
 * bridge to check that units are not listed twice. main prepares the private network before any
 * thread exists.
 */
#include "DiscoveryTestSupport.h"
#include "FakeResponder.h"
#include "support/Topology.h"

#include "support/NetworkSandbox.h"
#include "support/RunAllTests.h"

#include <kov_device_finder/kov_device_finder.h>

using namespace DiscoveryTest;

namespace
{
// The same port is given to each simulated unit and to the state tree each test builds.
constexpr int simHttpPort = 18080;

DeviceSim::Config unit (const std::string& address, const std::string& serial)
{
    DeviceSim::Config c;
    c.bindAddress = address;
    c.httpPort = simHttpPort;
    c.serial = serial;
    return c;
}

// The computer on a bridge with two simulated units in namespaces of their own; the sweep reads the
// computer's real interface table.
class BridgeTopology : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        topology = std::make_unique<Topology>();
        // The && chain stops at the first failed step, and the units are only created when every
        // step succeeded.
        ready = topology->addBridge() && topology->addHostOnBridge ("dev1", "10.77.0.11")
                && topology->addHostOnBridge ("dev2", "10.77.0.12");
        if (ready)
        {
            first = std::make_unique<DeviceInNamespace> ("dev1", unit ("10.77.0.11", "AAAAAAAAA1"));
            second = std::make_unique<DeviceInNamespace> ("dev2", unit ("10.77.0.12", "BBBBBBBBB2"));
        }
    }

    static void TearDownTestSuite()
    {
        // Units are destroyed before the topology that holds their namespaces, the reverse of
        // setup.
        first.reset();
        second.reset();
        topology.reset();
    }

    void SetUp() override
    {
        if (! ready)
            GTEST_SKIP() << "cannot build test hosts here (ip netns / veth)";
        ASSERT_TRUE (first->isRunning()) << first->error();
        ASSERT_TRUE (second->isRunning()) << second->error();
        // An empty provider replaces any table a test installed, so the sweep reads the computer's
        // real interface table.
        Platform::NetworkInterfaces::setProviderForTesting ({});
    }

    static inline std::unique_ptr<Topology> topology;
    static inline std::unique_ptr<DeviceInNamespace> first, second;
    static inline bool ready = false;
    // A fresh log folder per test, so XDG_DATA_HOME points to a new temporary folder during each
    // test.
    TempLogFolder logs;
};
} // namespace

TEST_F (BridgeTopology, BothUnitsAnswerTheBroadcastOnTheBridge)
{
    auto state = makeTree (simHttpPort);
    KOV::Broadcast broadcast ("MORVEX", state);
    // Bound beside the units' port 4029 to catch the computer's own broadcast coming back.
    DatagramCatcher own ("0.0.0.0", 4029);

    // The sweep blocks, so it runs on a worker while the message loop delivers what it posts to
    // the state.
    EXPECT_EQ (runOffMessageThread<KOV::Broadcast::SweepResult> ([&] { return broadcast.broadcastToAllInterfaces(); }),
               KOV::Broadcast::SweepResult::started);

    const auto found = broadcast.getDeviceListSnapshot();
    EXPECT_EQ (found.deviceCount, 2);
    auto entries = listEntries (state);
    // Sorted because the units may answer in either order.
    entries.sort (false);
    EXPECT_EQ (entries, (juce::StringArray { "10.77.0.11=AAAAAAAAA1", "10.77.0.12=BBBBBBBBB2" }));

    // Loopback is no adapter: one exchange, to the bridge's broadcast address, seen by both units.
    for (auto* device : { first.get(), second.get() })
    {
        const auto queries = device->sim().discoveryQueries();
        ASSERT_FALSE (queries.empty());
        EXPECT_EQ (queries.back().sender, "10.77.0.1");
        EXPECT_EQ (queries.back().senderPort, 4028);
        EXPECT_EQ (queries.back().payload, "Ciao Mac ist hier");
    }
    // The computer gets its own broadcast back too; it is no reply to the exchange (wrong port).
    const auto looped = own.collect (100);
    // Exactly one looped datagram within 100 ms shows a single broadcast went out.
    ASSERT_EQ (looped.size(), 1u);
    EXPECT_EQ (looped[0].sender, "10.77.0.1");
}

TEST_F (BridgeTopology, TheFinderTakesAUnitFoundByBroadcast)
{
    auto state = makeTree (simHttpPort);
    // The serial is set before the search so the finder looks for the second unit.
    state.setProperty (StateIds::SERIAL, "BBBBBBBBB2", nullptr);
    KOV::Broadcast broadcast ("MORVEX", state);
    KOV::TcpIp tcp ("MORVEX", state);
    // The finder holds pointers to tcp and broadcast, which are declared first and so outlive it.
    KOV::DeviceFinder finder (&tcp, &broadcast, state);

    EXPECT_EQ (runOffMessageThread<KOV::DeviceFinder::FindResult> ([&] { return finder.findDevice(); }),
               KOV::DeviceFinder::FindResult::found);
    EXPECT_EQ (state.getProperty (StateIds::DEVICE_IP).toString(), "10.77.0.12");
    EXPECT_EQ ((int) state.getProperty (StateIds::DEVICE_PORT), 50005);
    EXPECT_TRUE ((bool) state.getProperty (StateIds::CONNECTION));
}

TEST_F (BridgeTopology, ASecondInterfaceOnTheSameNetworkFindsNoSecondCopy)
{
    // The extra interface shares the bridge with the computer's first one; removeLink at the end
    // undoes it, and failing EXPECTs do not skip it.
    ASSERT_TRUE (topology->addComputerInterfaceOnBridge ("pnc2", "10.77.0.2"));
    auto state = makeTree (simHttpPort);
    KOV::Broadcast broadcast ("MORVEX", state);
    PropertyRecorder recorder (state);
    // Units live for the whole suite and their queries accumulate, so only queries of this sweep
    // are counted.
    const auto before = first->sim().discoveryQueries().size();

    EXPECT_EQ (runOffMessageThread<KOV::Broadcast::SweepResult> ([&] { return broadcast.broadcastToAllInterfaces(); }),
               KOV::Broadcast::SweepResult::started);

    // Two queries reach the unit, one per interface, yet the list still holds each unit once.
    EXPECT_EQ (first->sim().discoveryQueries().size() - before, 2u) << "one exchange per interface";
    EXPECT_EQ (broadcast.getDeviceListSnapshot().deviceCount, 2);
    EXPECT_EQ (listEntries (state).size(), 2);
    EXPECT_EQ ((int) state.getProperty (StateIds::DEVICE_COUNT), 2);
    topology->removeLink ("pnc2");
}

int main (int argc, char** argv)
{
    // Before any thread exists: the private network, and a /run/netns of our own for the test hosts.
    TestSupport::enterPrivateNetworkOrSkip();
    // Without a private /run/netns the binary exits with the skip code instead of running tests.
    if (! TestSupport::makeNetnsDirectoryPrivate())
    {
        std::fprintf (stderr, "cannot make /run/netns private\n");
        return TestSupport::skipExitCode;
    }
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new TestSupport::JuceTestEnvironment());
    return TestSupport::runAllTests();
}
