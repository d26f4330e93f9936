// Instances finding, following, losing and regaining simulated devices by themselves.
#include "support/ConnTestSupport.h"
#include "core/SharedPeriodicTick.h"
#include "support/StuckTcpPort.h"
#include "support/X11User.h"
#include "core/DeviceConnection.h"
#include "state/StateTree.h"

#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ConnTest;

namespace
{
bool reportedValuesArrived (const Instance& instance, const DeviceSim::DeviceSimulator& device)
{
    for (int i = 1; i <= 9; ++i)
        if (std::abs (instance.value (juce::String (i)) - (float) device.control (i)) > 1e-3f)
            return false;
    return true;
}

juce::MemoryBlock blockWith (const juce::String& serial, const juce::String& ip, float knobValue)
{
    juce::XmlElement xml ("MORVEX");
    xml.setAttribute ("SERIAL", serial);
    xml.setAttribute ("DEVICE_IP", ip);
    for (int i = 0; i < 13; ++i)
    {
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", juce::String (i));
        param->setAttribute ("value", (i == 0 || i >= 10) ? 1.0 : (double) knobValue + i);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}
} // namespace

TEST (Connection, AnInstanceAloneFindsADeviceByBroadcastAndTakesItsValues)
{
    ASSERT_TRUE (ensureBroadcastInterface());

    auto device = startDevice ("10.77.1.2", "MVXBCAST01", 50201, 0); // no announcements: only a broadcast finds it
    ASSERT_NE (device, nullptr);

    Instance instance;
    EXPECT_TRUE ((bool) instance.root()[StateIds::PLUGIN_INIT]);
    ASSERT_TRUE (waitUntil ([&] { return instance.connectedTo ("10.77.1.2"); }));
    EXPECT_EQ (instance.root()[StateIds::SERIAL].toString(), "MVXBCAST01");
    EXPECT_EQ ((int) instance.root()[StateIds::DEVICE_PORT], 50201);
    EXPECT_GE (device->discoveryQueries().size(), 1u);

    // The first report sets every control and ends the initial sync.
    ASSERT_TRUE (waitUntil ([&] { return ! (bool) instance.root()[StateIds::PLUGIN_INIT]; }));
    EXPECT_TRUE (reportedValuesArrived (instance, *device));
    EXPECT_EQ (instance.value ("11"), 1.0f);
}

// A unit may stream to the passive listen's port: it is a stream port like any other.
TEST (Connection, AnInstanceConnectsToADeviceThatStreamsToTheListenPort)
{
    ASSERT_TRUE (ensureBroadcastInterface());
    auto device = startDevice ("10.77.1.2", "MVXPORT004", KOV::DeviceConnection::passiveListenPort, 0);
    ASSERT_NE (device, nullptr);
    device->setControl (1, 100.0);

    Instance instance;
    ASSERT_TRUE (waitUntil ([&] { return instance.connectedTo ("10.77.1.2"); }));
    EXPECT_EQ ((int) instance.root()[StateIds::DEVICE_PORT], KOV::DeviceConnection::passiveListenPort);
    ASSERT_TRUE (waitUntil ([&] { return ! (bool) instance.root()[StateIds::PLUGIN_INIT]; }));
    EXPECT_EQ (instance.value ("1"), 100.0f);
    EXPECT_TRUE (reportedValuesArrived (instance, *device));
}

namespace
{
// The numbers of a numbered stream's datagrams that reached an instance's state.
struct StreamNumbersSeen : juce::ValueTree::Listener
{
    explicit StreamNumbersSeen (juce::ValueTree rootToWatch) : root (rootToWatch) { root.addListener (this); }
    ~StreamNumbersSeen() override { root.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        const auto text = tree[property].toString(); // {"comp":N}
        if (tree == root && property == StateIds::UDP_JSON_DATA_COMP && text.isNotEmpty())
            numbers.insert (text.fromFirstOccurrenceOf (":", false, false).getLargeIntValue());
    }

    long missingOf (long first, long last) const
    {
        long missing = 0;
        for (auto n = first; n <= last; ++n)
            missing += numbers.count (n) == 0 ? 1 : 0;
        return missing;
    }

    juce::ValueTree root;
    std::set<juce::int64> numbers;
};

// How many times an instance's device list was written with the given address in it: one per listen that heard it.
struct TimesListed : juce::ValueTree::Listener
{
    TimesListed (juce::ValueTree rootToWatch, juce::String addressToCount)
        : root (rootToWatch), address (std::move (addressToCount))
    {
        root.addListener (this);
    }
    ~TimesListed() override { root.removeListener (this); }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        if (parent.hasType (StateIds::DEVICE_IP_LIST) && child[StateIds::DEVICE_IP].toString() == address)
            ++count;
    }

    juce::ValueTree root;
    const juce::String address;
    int count = 0;
};
} // namespace

// One instance is connected to a unit that streams to the listen port; another in the same process listens on that
// port again and again. The listening one hears the unit, and the connected one still gets every datagram.
TEST (Connection, ListeningBesideAnInstanceThatStreamsOnTheListenPortTakesNoneOfItsStream)
{
    ASSERT_TRUE (ensureBroadcastInterface());
    auto device = startDevice ("10.77.1.2", "MVXSHARE01", KOV::DeviceConnection::passiveListenPort, 0);
    ASSERT_NE (device, nullptr);
    device->setStreamNumbered (true);

    Instance a; // alone, so it finds the unit by broadcast
    ASSERT_TRUE (waitUntil ([&] { return a.connectedTo ("10.77.1.2"); }));
    EXPECT_EQ ((int) a.root()[StateIds::DEVICE_PORT], KOV::DeviceConnection::passiveListenPort);

    // B holds another unit's settings and nobody can be asked: it lists what it hears, takes nothing and listens
    // again at its next reconnection.
    Instance b;
    const auto block = blockWith ("MVXHELDB01", "127.0.0.97", 40.0f);
    b.processor->setStateInformation (block.getData(), (int) block.getSize());

    StreamNumbersSeen atA (a.root());
    TimesListed listedByB (b.root(), "10.77.1.2");
    // Counted from the first datagram seen: the unit counts a datagram only once it is sent, so the one counted
    // next may already have been applied before the watch began.
    ASSERT_TRUE (waitUntil ([&] { return ! atA.numbers.empty(); }));
    const long first = (long) *atA.numbers.begin();
    ASSERT_TRUE (waitUntil ([&] { return listedByB.count >= 3; }, 60000));
    const long last = device->datagramsSent();

    // Whatever was sent has arrived by now, unless someone else took it.
    waitUntil ([&] { return atA.missingOf (first, last) == 0; }, 3000);
    EXPECT_GT (last - first, 100);
    EXPECT_EQ (atA.missingOf (first, last), 0) << "of " << (last - first + 1) << " datagrams sent during B's listens";

    const auto list = b.root().getChildWithName (StateIds::DEVICE_IP_LIST);
    EXPECT_EQ (list.getChildWithProperty (StateIds::DEVICE_IP, "10.77.1.2")[StateIds::SERIAL].toString(), "MVXSHARE01");
    EXPECT_FALSE (b.connected());
    EXPECT_TRUE (a.connectedTo ("10.77.1.2"));
}

// A lone instance's broadcast publishes the other device before anyone is asked: until the user agrees, that
// device's reports must not overwrite the held settings, and changes must not reach it.
TEST (Connection, AnotherDeviceFoundByBroadcastNeitherOverwritesNorReceivesTheHeldSettings)
{
    ASSERT_TRUE (ensureBroadcastInterface());

    auto device = startDevice ("10.77.1.2", "MVXOTHER02", 50205, 0);
    ASSERT_NE (device, nullptr);

    Instance instance; // its editor was opened once and closed: nobody can be asked
    const auto block = blockWith ("MVXHELD002", "10.77.1.99", 40.0f);
    instance.processor->setStateInformation (block.getData(), (int) block.getSize());

    ASSERT_TRUE (waitUntil ([&] { return instance.root()[StateIds::SERIAL].toString() == "MVXOTHER02"; }));
    TestSupport::pumpMessages (1500); // the device's stream would have arrived by now
    EXPECT_NEAR (instance.value ("3"), 43.0f, 1e-3);
    EXPECT_EQ (instance.processor->getHeldDevice().first, "MVXHELD002");
    EXPECT_TRUE (instance.processor->isSendingHeld());

    device->clearRequests();
    instance.set ("5", 99.0f);
    TestSupport::pumpMessages (300);
    EXPECT_TRUE (knobRequests (*device).empty());
}

TEST (Connection, TwoInstancesDoNotBroadcastAndFindADeviceByListening)
{
    ASSERT_TRUE (ensureBroadcastInterface());
    auto silent = startDevice ("10.77.1.3", "MVXSILENT1", 50202, 0); // would hear any broadcast
    auto device = startDevice ("127.0.0.2", "MVXLISTEN1", 50203, 300);
    ASSERT_NE (silent, nullptr);
    ASSERT_NE (device, nullptr);

    Instance a, b;
    ASSERT_TRUE (waitUntil ([&] { return a.connectedTo ("127.0.0.2") && b.connectedTo ("127.0.0.2"); }));
    EXPECT_EQ (a.deviceIp(), "127.0.0.2");
    EXPECT_EQ (b.deviceIp(), "127.0.0.2");
    EXPECT_EQ ((int) a.root()[StateIds::DEVICE_PORT], 50203);
    ASSERT_TRUE (waitUntil ([&] { return reportedValuesArrived (a, *device) && reportedValuesArrived (b, *device); }));

    // The found device is in the list the device menu shows.
    const auto list = a.root().getChildWithName (StateIds::DEVICE_IP_LIST);
    ASSERT_TRUE (list.getChildWithProperty (StateIds::DEVICE_IP, "127.0.0.2").isValid());
    EXPECT_EQ (list.getChildWithProperty (StateIds::DEVICE_IP, "127.0.0.2")[StateIds::SERIAL].toString(), "MVXLISTEN1");

    EXPECT_TRUE (silent->discoveryQueries().empty());
}

// An instance's first search starts when its editor opens, not at a later timer tick, also when earlier ticks found
// the editor closed. No message is dispatched after the opening, so no tick can be what starts it. Alone in the
// process the search broadcasts; beside another instance it listens, then asks each sender for its serial. A search
// started so counts for the spacing of reconnections: when it finds nothing, the next one comes 5 s after it, not at
// the tick after its end.
TEST (Connection, OpeningTheEditorStartsTheFirstSearchAtOnce)
{
    ASSERT_TRUE (ensureBroadcastInterface());

    struct Case
    {
        const char* what;
        int instances;
        bool unitAnswers; // else its pages answer 404: a listen hears it but does not take it
    };
    for (const auto& c : { Case { "alone: broadcast", 1, true }, Case { "beside another: listen", 2, true },
                           Case { "beside another, nothing taken: the next search keeps its spacing", 2, false } })
    {
        SCOPED_TRACE (c.what);
        const bool alone = c.instances == 1;
        auto device = alone ? startDevice ("10.77.1.2", "MVXOPEN001", 50209, 0) : startDevice ("127.0.0.7", "MVXOPEN002", 50210, 300);
        ASSERT_NE (device, nullptr);
        if (! c.unitAnswers)
            device->setPageMode (DeviceSim::PageMode::notFound);

        std::vector<std::unique_ptr<Instance>> instances;
        for (int i = 0; i < c.instances; ++i)
            instances.push_back (std::make_unique<Instance> (Instance::Editor::never));
        // Ticks with every editor closed: nothing is searched.
        const auto tick = KOV::SharedPeriodicTick::getShared();
        const auto ticksBefore = tick->getTicksRun();
        ASSERT_TRUE (waitUntil ([&] { return tick->getTicksRun() >= ticksBefore + 2; }));
        EXPECT_TRUE (device->discoveryQueries().empty());
        EXPECT_EQ (device->requestCount(), 0u);

        auto& opening = *instances.back();
        const auto opened = DeviceSim::Clock::now();
        opening.openEditorOnce();
        const bool searched = alone ? device->waitForDiscoveryQueries (1, 10000) : device->waitForRequests (1, 10000);
        ASSERT_TRUE (searched);

        if (c.unitAnswers)
        {
            EXPECT_TRUE (waitUntil ([&] { return opening.connectedTo (alone ? "10.77.1.2" : "127.0.0.7"); }));
            continue;
        }

        // Each search asks the unit it heard once; the first search ends about 1.5 s after the opening.
        ASSERT_TRUE (waitUntil ([&] { return device->requestCount() >= 2; }, 20000));
        const auto requests = device->requests();
        EXPECT_GE (std::chrono::duration<double> (requests[1].time - opened).count(), 4.9);
    }
}

TEST (Connection, TwoInstancesHoldingAMissingDeviceSayWhy)
{
    const auto block = blockWith ("MVXMISSING", "127.0.0.99", 40.0f);
    Instance a, b;
    a.processor->setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_TRUE (waitUntil ([&] { return a.root()[StateIds::ARBITRATION_REASON].toString().isNotEmpty(); }));
    EXPECT_EQ (a.root()[StateIds::ARBITRATION_REASON].toString(),
               "Saved device MVXMISSING isn't on the network. Keeping your settings until it returns. "
               "Change Device switches to another unit (held settings are replaced unless you save a preset first).");
    EXPECT_EQ (b.root()[StateIds::ARBITRATION_REASON].toString(), "");
    EXPECT_FALSE (a.connected());
}

// A search still running when the user chooses a unit (and rescans after that) works for a target that is gone: it
// ends without a decision and the instance asks nobody about the unit that search heard. Two instances, so that a
// search listens for a second and a half; the user's unit does not announce itself, the other one does.
TEST (Connection, ASearchOvertakenByTheUsersChoiceOrARescanAsksNothing)
{
    auto heard = startDevice ("127.0.0.40", "MVXHEARD01", 50220, 300);
    auto chosen = startDevice ("127.0.0.41", "MVXCHOSEN1", 50221, 0);
    ASSERT_NE (heard, nullptr);
    ASSERT_NE (chosen, nullptr);

    for (const bool rescan : { false, true })
    {
        SCOPED_TRACE (rescan ? "choice, then rescan" : "choice");
        Instance asking (true), other;
        KOV::writeDeviceList (asking.root(), KOV::DeviceList { { "127.0.0.41", "MVXCHOSEN1" } });

        // The first timer tick starts a search; choose while it listens.
        TestSupport::pumpMessages (700);
        ASSERT_FALSE (asking.connected());
        // The choice takes effect once its probe has ended; a rescan before that would overtake it.
        bool probed = false;
        asking.processor->selectDevice ("127.0.0.41", std::nullopt, [&] (auto) { probed = true; });
        ASSERT_TRUE (waitUntil ([&] { return probed; }));
        if (rescan)
            asking.processor->forgetDeviceAndRescan();

        const bool found = waitUntil ([&] { return asking.connectedTo ("127.0.0.41") || findQuestionWindow() != nullptr; });
        TestSupport::pumpMessages (2000);
        EXPECT_EQ (findQuestionWindow(), nullptr);
        EXPECT_TRUE (found && asking.connectedTo ("127.0.0.41"));
        EXPECT_EQ (asking.processor->getHeldDevice().first, "MVXCHOSEN1");

        for (int i = 0; i < 10 && findQuestionWindow() != nullptr; ++i)
            answerQuestion ("Cancel");
    }
}

class HeldOtherDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = startDevice ("127.0.0.3", "MVXOTHER01", 50204, 300);
        ASSERT_NE (device, nullptr);

        // Two instances, so that nothing is broadcast and the device is found by listening.
        asking = std::make_unique<Instance> (true);
        quiet = std::make_unique<Instance>();
        const auto block = blockWith ("MVXHELD001", "127.0.0.98", 40.0f);
        for (auto* i : { asking.get(), quiet.get() })
            i->processor->setStateInformation (block.getData(), (int) block.getSize());
    }

    void TearDown() override
    {
        asking.reset();
        quiet.reset();
        for (int i = 0; i < 10 && findQuestionWindow() != nullptr; ++i)
            answerQuestion ("Cancel");
    }

    bool keptHeldSettings (const Instance& i) const { return std::abs (i.value ("3") - 43.0f) < 1e-3f; }

    std::unique_ptr<DeviceSim::DeviceSimulator> device;
    std::unique_ptr<Instance> asking, quiet;
};

TEST_F (HeldOtherDevice, OnlyTheInstanceWithAnOpenEditorAsksAndCancelKeepsTheSettingsUntilTheUserChooses)
{
    ASSERT_TRUE (waitUntil ([] { return findQuestionWindow() != nullptr; }));
    EXPECT_EQ (KOV::PluginProcessor::discardSettingsMessage ("MVXHELD001", "MVXOTHER01", "127.0.0.3"),
               "This plugin still holds the settings of device MVXHELD001, which isn't on the network right now. "
               "Connecting to another device (MVXOTHER01 at 127.0.0.3) will replace them with that device's current "
               "settings.\n\nSave a preset first if you want to keep them.");
    EXPECT_TRUE (answerQuestion ("Cancel"));
    EXPECT_EQ (findQuestionWindow(), nullptr);
    EXPECT_FALSE (asking->connected());
    EXPECT_EQ (asking->deviceIp(), "");

    // Later reconnections find the same device and let it go without asking again; the instance without an
    // editor never takes it.
    TestSupport::pumpMessages (12000);
    EXPECT_EQ (findQuestionWindow(), nullptr);
    EXPECT_FALSE (asking->connected());
    EXPECT_FALSE (quiet->connected());
    EXPECT_TRUE (keptHeldSettings (*asking));
    EXPECT_TRUE (keptHeldSettings (*quiet));
    EXPECT_EQ (asking->processor->getHeldDevice().first, "MVXHELD001");

    // Choosing the device in the menu lifts the decline.
    asking->processor->selectDevice ("127.0.0.3", std::nullopt, {});
    ASSERT_TRUE (waitUntil ([&] { return asking->connectedTo ("127.0.0.3"); }));
    EXPECT_EQ (findQuestionWindow(), nullptr);
    EXPECT_EQ (asking->processor->getHeldDevice().first, "MVXOTHER01");
    ASSERT_TRUE (waitUntil ([&] { return reportedValuesArrived (*asking, *device); }));
    EXPECT_TRUE (keptHeldSettings (*quiet));
}

TEST_F (HeldOtherDevice, ConnectAnywayTakesTheDeviceAndItsValues)
{
    ASSERT_TRUE (waitUntil ([] { return findQuestionWindow() != nullptr; }));
    EXPECT_TRUE (asking->processor->isSendingHeld());
    EXPECT_TRUE (answerQuestion ("Connect anyway"));
    ASSERT_TRUE (waitUntil ([&] { return asking->connectedTo ("127.0.0.3"); }));
    EXPECT_EQ (asking->processor->getHeldDevice().first, "MVXOTHER01");
    ASSERT_TRUE (waitUntil ([&] { return reportedValuesArrived (*asking, *device); }));
    EXPECT_FALSE (quiet->connected());
    EXPECT_TRUE (keptHeldSettings (*quiet));
}

namespace
{
class DiscardQuestionKeys : public HeldOtherDevice, public ::testing::WithParamInterface<const char*> {};
} // namespace

// The question as the instance asks it, answered at the keyboard: Return connects anyway (the default answer),
// Escape cancels as the close button does, and the held settings stay.
TEST_P (DiscardQuestionKeys, ReturnConnectsAnywayAndEscapeKeepsTheSettings)
{
    const juce::String key = GetParam();
    ASSERT_TRUE (waitUntil ([] { return findQuestionWindow() != nullptr; }));
    juce::Component::SafePointer<juce::Component> question (findQuestionWindow());

    TestSupport::X11User user;
    ASSERT_TRUE (user.waitForFocus (*question)) << "the question takes the keyboard focus";
    ASSERT_TRUE (user.type ({}, key.toStdString()));
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return question == nullptr; }, 5000)) << key << " answers it";

    if (key == "Return")
    {
        ASSERT_TRUE (waitUntil ([&] { return asking->connectedTo ("127.0.0.3"); }));
        EXPECT_EQ (asking->processor->getHeldDevice().first, "MVXOTHER01");
    }
    else
    {
        EXPECT_FALSE (asking->connected());
        EXPECT_EQ (asking->deviceIp(), "");
        EXPECT_TRUE (keptHeldSettings (*asking));
        EXPECT_EQ (asking->processor->getHeldDevice().first, "MVXHELD001");
    }
}

INSTANTIATE_TEST_SUITE_P (Keys, DiscardQuestionKeys, ::testing::Values ("Return", "Escape"),
                          [] (const auto& info) { return std::string (info.param); });

class Connected : public ::testing::Test
{
protected:
    void start (const std::string& address, const std::string& serial, int streamPort)
    {
        deviceAddress = address;
        deviceSerial = serial;
        device = startDevice (address, serial, streamPort, 300);
        ASSERT_NE (device, nullptr);
        instance = std::make_unique<Instance>();
        ASSERT_TRUE (waitUntil ([&] { return instance->connectedTo (address) && ! (bool) instance->root()[StateIds::PLUGIN_INIT]; }));
        ASSERT_TRUE (waitUntil ([&] { return reportedValuesArrived (*instance, *device); }));
        TestSupport::pumpMessages (100);
        device->clearRequests();
    }

    void TearDown() override
    {
        instance.reset();
        device.reset();
    }

    std::string deviceAddress, deviceSerial;
    std::unique_ptr<DeviceSim::DeviceSimulator> device;
    std::unique_ptr<Instance> instance;
};

TEST_F (Connected, ADeviceGoneSilentWithItsPortClosedIsLetGoAndFoundAgainOnItsNewStreamPort)
{
    start ("127.0.0.4", "MVXREBOOT1", 50205);

    device.reset(); // stream silent, HTTP port closed
    ASSERT_TRUE (waitUntil ([&] { return ! instance->connected(); }));
    EXPECT_TRUE ((bool) instance->root()[StateIds::DEVICE_FINDER_SEARCHING]);

    // It comes back after a reboot, streaming on another port.
    device = startDevice (deviceAddress, deviceSerial, 50206, 300);
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (waitUntil ([&] { return instance->connectedTo ("127.0.0.4"); }));
    EXPECT_EQ ((int) instance->root()[StateIds::DEVICE_PORT], 50206);
    device->setControl (5, 111.0);
    device->setOverride (5, true);
    EXPECT_TRUE (waitUntil ([&] { return std::abs (instance->value ("5") - 111.0f) < 1e-3f; }));
}

TEST_F (Connected, HostBypassLetsGoAndTheFirstNormalBlockReconnectsAtOnce)
{
    start ("127.0.0.5", "MVXBYPASS1", 50207);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    instance->processor->processBlockBypassed (buffer, midi);
    ASSERT_TRUE (waitUntil ([&] { return instance->processor->isBypassActive(); }));
    EXPECT_FALSE (instance->connected());
    EXPECT_EQ (instance->deviceIp(), "");
    EXPECT_EQ ((int) instance->root()[StateIds::DEVICE_PORT], 0);

    TestSupport::pumpMessages (6000); // the timer idles
    EXPECT_FALSE (instance->connected());
    EXPECT_EQ (instance->processor->getHeldDevice().first, "MVXBYPASS1");

    // With the instance's tick gone, only the first normal block itself can start the reconnection.
    instance->processor->stopTimer();
    instance->processor->processBlock (buffer, midi);
    ASSERT_TRUE (waitUntil ([&] { return instance->connectedTo (deviceAddress); }));
    EXPECT_EQ (instance->deviceIp(), juce::String (deviceAddress));
    EXPECT_TRUE (knobRequests (*device).empty()); // the host's bypass is never the device's Bypass
}

TEST_F (Connected, ASavedStateRestoredIntoAFreshInstanceConnectsWhenItsDeviceAppearsAndPushesItsValues)
{
    start ("127.0.0.6", "MVXSAVED01", 50208);
    instance->set ("3", 77.5f);
    instance->set ("12", 1.0f);
    juce::MemoryBlock saved;
    instance->processor->getStateInformation (saved);
    instance.reset();
    device.reset();

    Instance fresh;
    fresh.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (fresh.processor->getHeldDevice(), std::make_pair (juce::String ("MVXSAVED01"), juce::String ("127.0.0.6")));
    EXPECT_EQ (fresh.value ("3"), 77.5f);
    TestSupport::pumpMessages (1500);
    EXPECT_FALSE (fresh.connected());

    device = startDevice ("127.0.0.6", "MVXSAVED01", 50208, 300);
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (waitUntil ([&] { return fresh.connectedTo ("127.0.0.6"); }));
    ASSERT_TRUE (waitUntil ([&] { return ! knobRequests (*device).empty(); }));
    TestSupport::pumpMessages (300);

    const auto requests = knobRequests (*device);
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.front().pairs.size(), 13u);
    EXPECT_NEAR (device->control (3), 77.5, 1e-6);
    EXPECT_NEAR (device->control (12), 1.0, 1e-6);
    EXPECT_FALSE ((bool) fresh.root()[StateIds::PLUGIN_INIT]);
    // The device's reports do not overwrite what was restored.
    TestSupport::pumpMessages (300);
    EXPECT_EQ (fresh.value ("3"), 77.5f);
}

TEST_F (Connected, RestoringTheStateOfTheConnectedDevicePushesAtOnce)
{
    start ("127.0.0.7", "MVXCONNECT", 50209);
    const auto block = blockWith ("MVXCONNECT", "127.0.0.7", 100.0f);
    instance->processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FALSE ((bool) instance->root()[StateIds::PLUGIN_INIT]);
    ASSERT_TRUE (waitUntil ([&] { return ! knobRequests (*device).empty(); }));
    TestSupport::pumpMessages (300);
    const auto requests = knobRequests (*device);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests.front().pairs.size(), 13u);
    for (int i = 1; i <= 9; ++i)
        EXPECT_NEAR (device->control (i), 100.0 + i, 1e-6);
    EXPECT_NEAR (device->control (0), 1.0, 1e-6);
}

TEST_F (Connected, ARestoreFromAnotherThreadLandsWithoutRacingTheMessageThread)
{
    start ("127.0.0.8", "MVXTHREAD1", 50210);
    const auto block = blockWith ("MVXTHREAD1", "127.0.0.8", 60.0f);

    // The message thread runs while the host's thread restores.
    std::atomic<bool> done { false };
    std::thread host ([&] { instance->processor->setStateInformation (block.getData(), (int) block.getSize()); done = true; });
    ASSERT_TRUE (waitUntil ([&] { return done.load(); }));
    host.join();
    EXPECT_NEAR (instance->value ("4"), 64.0f, 1e-3);
    ASSERT_TRUE (waitUntil ([&] { return ! knobRequests (*device).empty(); }));

    // The message thread is blocked on the host's thread: the restore is handed over instead of waiting forever.
    const auto other = blockWith ("MVXTHREAD1", "127.0.0.8", 30.0f);
    std::thread blocked ([&] { instance->processor->setStateInformation (other.getData(), (int) other.getSize()); });
    blocked.join();
    EXPECT_TRUE (waitUntil ([&] { return std::abs (instance->value ("4") - 34.0f) < 1e-3f; }));
}

TEST_F (Connected, IdentifySendsTwentyAlternatingValuesThenTheHeldBypass)
{
    start ("127.0.0.9", "MVXBLINK01", 50211);
    instance->set ("0", 1.0f);
    ASSERT_TRUE (waitUntil ([&] { return ! knobRequests (*device).empty(); }));
    TestSupport::pumpMessages (200);
    device->clearRequests();

    instance->processor->identifyDevice();
    ASSERT_TRUE (waitUntil ([&] { return sentValues (*device, "0").size() >= 21; }, 30000));
    TestSupport::pumpMessages (700);

    std::vector<double> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back (i % 2 == 0 ? 1.0 : 0.0);
    expected.push_back (1.0);
    EXPECT_EQ (sentValues (*device, "0"), expected);
    EXPECT_EQ (instance->value ("0"), 1.0f); // the parameter never moved
}

namespace
{
// A TCP port that never completes another connection: its backlog is full and nothing accepts.
struct StuckHttpPort : TestSupport::StuckTcpPort
{
    explicit StuckHttpPort (const char* address) : StuckTcpPort (address, httpPort) { TestSupport::pumpMessages (300); }
};
} // namespace

TEST (Connection, AHeartbeatChangeDoesNotWaitForTheProbesButStillLetsAnUnansweringDeviceGo)
{
    StuckHttpPort stuck ("127.0.0.30");
    ASSERT_TRUE (stuck.ok);

    Instance instance;
    auto root = instance.root();
    root.setProperty (StateIds::DEVICE_IP, "127.0.0.30", nullptr);
    root.setProperty (StateIds::CONNECTION, true, nullptr);
    root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);

    // Three probes of 5 s each are due; the message thread does not wait for them.
    for (const bool flag : { true, false, true, false })
    {
        const auto before = juce::Time::getMillisecondCounter();
        root.setProperty (StateIds::UDP_CONNECTED, flag, nullptr);
        EXPECT_LT (juce::Time::getMillisecondCounter() - before, 2000u); // under half a probe
    }

    // The outcome is the same: the port never answered, so the device is let go and searched for.
    ASSERT_TRUE (waitUntil ([&] { return ! instance.connected(); }, 60000));
    EXPECT_TRUE ((bool) root[StateIds::DEVICE_FINDER_SEARCHING]);
}

// When a sweep's first exchange ends, the device's stream port is asked for ("/info") without holding the
// message thread, and a port the device reports is written back.
TEST (Connection, ThePortQueryAfterASweepDoesNotHoldTheMessageThread)
{
    StuckHttpPort stuck ("127.0.0.31");
    ASSERT_TRUE (stuck.ok);

    Instance instance;
    auto root = instance.root();
    root.setProperty (StateIds::DEVICE_IP, "127.0.0.31", nullptr);
    root.setProperty (StateIds::BROADCAST, true, nullptr);
    const auto before = juce::Time::getMillisecondCounter();
    root.setProperty (StateIds::BROADCAST, false, nullptr); // a connect to this port waits 2000 ms
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1000u); // half of that

    // The port the device reports is written back. An instance whose editor was never opened never
    // reconnects, so only the query can write it here.
    auto device = startDevice ("127.0.0.32", "MVXPORT001", 50212, 0);
    ASSERT_NE (device, nullptr);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    KOV::PluginProcessor bare;
    auto bareRoot = bare.apvts.state;
    bareRoot.setProperty (StateIds::DEVICE_IP, "127.0.0.32", nullptr);
    bareRoot.setProperty (StateIds::BROADCAST, true, nullptr);
    bareRoot.setProperty (StateIds::BROADCAST, false, nullptr);
    ASSERT_TRUE (waitUntil ([&] { return (int) bareRoot[StateIds::DEVICE_PORT] == 50212; }, 20000));
}
