// Two instances and the simulated device on loopback, inside the test's private network.
#include "ControlTestSupport.h"
#include "DeviceSimulator.h"

using namespace ControlTest;

namespace
{
const juce::String deviceIp { "127.0.0.2" };
constexpr int streamPort = 50115;
constexpr int waitMs = 10000;

std::vector<DeviceSim::ReceivedRequest> requestsFor (const DeviceSim::DeviceSimulator& sim, const std::string& id)
{
    std::vector<DeviceSim::ReceivedRequest> found;
    for (const auto& r : sim.requests())
        for (const auto& pair : r.pairs)
            if (pair.first == id)
            {
                found.push_back (r);
                break;
            }
    return found;
}
} // namespace

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeviceSim::Config config;
        config.bindAddress = deviceIp.toStdString();
        config.httpPort = 0;
        config.streamPort = streamPort;
        config.streamIntervalMs = 20;
        config.listenForBroadcasts = false;
        sim = std::make_unique<DeviceSim::DeviceSimulator> (config);
        ASSERT_TRUE (sim->start()) << sim->lastError();
        for (int i = 0; i < 13; ++i)
            sim->setControl (i, isSwitch (i) ? 0.0 : 10.0 + i);
        sim->setStreamTarget ("127.0.0.1", streamPort);

        for (auto* slot : { &a, &b })
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
            *slot = std::make_unique<KOV::PluginProcessor>();
            auto root = (*slot)->apvts.state;
            root.setProperty (StateIds::HTTP_PORT, sim->httpPort(), nullptr);
            root.setProperty (StateIds::DEVICE_IP, deviceIp, nullptr);
            root.setProperty (StateIds::DEVICE_PORT, streamPort, nullptr);
        }

        // The first report ends both initial syncs and brings the device's values in.
        ASSERT_TRUE (TestSupport::runMessageLoopUntil ([this] {
            return ! (bool) a->apvts.state[StateIds::PLUGIN_INIT] && ! (bool) b->apvts.state[StateIds::PLUGIN_INIT];
        }, waitMs));
        EXPECT_NEAR (plainValue (*a, "3"), 13.0f, 1e-3);
        EXPECT_NEAR (plainValue (*b, "3"), 13.0f, 1e-3);

        TestSupport::pumpMessages (100); // let the sync's echo windows close
        sim->clearRequests();
    }

    void TearDown() override
    {
        a.reset();
        b.reset();
        if (sim != nullptr)
            sim->stop();
    }

    std::unique_ptr<DeviceSim::DeviceSimulator> sim;
    std::unique_ptr<KOV::PluginProcessor> a, b;
};

TEST_F (EndToEnd, AChangeInOneInstanceReachesTheDeviceOnceAndTheOtherInstanceFollows)
{
    userSets (*a, "3", 100.5f);
    EXPECT_NEAR (plainValue (*b, "3"), 100.5f, 1e-3); // mirrored from the message loop that userSets ran

    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([this] { return sim->requestCount() >= 1; }, waitMs));
    TestSupport::pumpMessages (300); // room for a second request, which must not come
    const auto requests = sim->requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/knob?3/100.5");
    EXPECT_NEAR (sim->control (3), 100.5, 1e-9);

    // The device's next reports carry the value without an override: nothing moves, nothing goes back.
    TestSupport::pumpMessages (200);
    EXPECT_NEAR (plainValue (*a, "3"), 100.5f, 1e-3);
    EXPECT_EQ (sim->requests().size(), 1u);
}

TEST_F (EndToEnd, AnOverriddenControlAtTheUnitMovesTheParametersWithoutEcho)
{
    sim->setControl (5, 200.25);
    sim->setOverride (5, true);
    sim->setControl (12, 1.0);
    sim->setOverride (12, true);

    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([this] {
        return std::abs (plainValue (*a, "5") - 200.25f) < 1e-3f && std::abs (plainValue (*b, "5") - 200.25f) < 1e-3f;
    }, waitMs));
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([this] { return (bool) overrideFlag (*a, "5"); }, waitMs));

    // A knob set by the unit is not sent back.
    TestSupport::pumpMessages (300);
    EXPECT_TRUE (requestsFor (*sim, "5").empty());

    // A switch set by the unit is: once per instance that took it from the report.
    EXPECT_EQ (plainValue (*a, "12"), 1.0f);
    EXPECT_EQ (plainValue (*b, "12"), 1.0f);
    const auto switchRequests = requestsFor (*sim, "12");
    EXPECT_GE (switchRequests.size(), 1u);
    EXPECT_LE (switchRequests.size(), 2u);
}

TEST_F (EndToEnd, AnotherDeviceReportDoesNotReachTheseInstances)
{
    // Datagrams from an address that is not the instances' device are no report for them.
    DeviceSim::Config other;
    other.bindAddress = "127.0.0.3";
    other.httpPort = 0;
    other.streamIntervalMs = 20;
    other.listenForBroadcasts = false;
    DeviceSim::DeviceSimulator stranger (other);
    ASSERT_TRUE (stranger.start()) << stranger.lastError();
    stranger.setControl (7, 250.0);
    stranger.setOverride (7, true);
    stranger.setStreamTarget ("127.0.0.1", streamPort);

    TestSupport::pumpMessages (300);
    EXPECT_NEAR (plainValue (*a, "7"), 17.0f, 1e-3);
    EXPECT_NEAR (plainValue (*b, "7"), 17.0f, 1e-3);
    stranger.stop();
}
