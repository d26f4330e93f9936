// The device menu against two simulated units on a bridge, each in a network namespace of its own, inside the
// test's private network: the instance with its front panel open finds both by broadcast, the menu moves the
// control requests from one unit to the other and back, and "Identify Device" blinks the unit's Bypass.
#include "DeviceMenuSupport.h"
#include "support/Topology.h"

#include "gui/InfoWindowContent.h"
#include "gui/SliderWithOverrideLED.h"
#include "gui/WrappedMorvaEditor.h"
#include "support/NetworkSandbox.h"
#include "support/RunAllTests.h"

#include <cstdlib>

using namespace DeviceMenuTest;
using DiscoveryTest::DeviceInNamespace;
using DiscoveryTest::Topology;

namespace
{
const juce::String firstIp = "10.77.0.11", secondIp = "10.77.0.12";
constexpr int waitMs = 40000; // a reconnection cycle is 5 s plus its searches; the CI machine is slow

DeviceSim::Config unit (const juce::String& address, const std::string& serial, int streamPort)
{
    DeviceSim::Config c;
    c.bindAddress = address.toStdString();
    c.httpPort = httpPort;
    c.serial = serial;
    c.streamPort = streamPort;
    return c;
}

bool waitUntil (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return TestSupport::runMessageLoopUntil (predicate, timeoutMs);
}

// The values of control id in the unit's "/knob?" requests, in order.
std::vector<double> sentTo (DeviceSim::DeviceSimulator& device, const std::string& id)
{
    std::vector<double> values;
    for (const auto& r : device.requests())
        if (r.path.rfind ("/knob", 0) == 0)
            for (const auto& [key, value] : r.pairs)
                if (key == id)
                    values.push_back (std::atof (value.c_str()));
    return values;
}

class TwoUnits : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ::setenv ("KOV_DEVICE_HTTP_PORT", juce::String (httpPort).toRawUTF8(), 1);
        topology = std::make_unique<Topology>();
        ready = topology->addBridge() && topology->addHostOnBridge ("dev1", firstIp.toStdString())
                && topology->addHostOnBridge ("dev2", secondIp.toStdString());
        if (ready)
        {
            first = std::make_unique<DeviceInNamespace> ("dev1", unit (firstIp, "AAAAAAAAA1", 50331));
            second = std::make_unique<DeviceInNamespace> ("dev2", unit (secondIp, "BBBBBBBBB2", 50332));
        }
    }

    static void TearDownTestSuite()
    {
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
        for (auto* d : { first.get(), second.get() })
            for (int i = 0; i < 13; ++i)
                d->sim().setControl (i, (i == 0 || i >= 10) ? 0 : 20.0 + i);

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        processor = std::make_unique<KOV::PluginProcessor>();
        wrapper.reset (dynamic_cast<WrappedMorvaEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (wrapper, nullptr);
        wrapper->setTopLeftPosition (0, 0);
        wrapper->addToDesktop (0);
        wrapper->setVisible (true);
    }

    void TearDown() override
    {
        closeAllWindows();
        wrapper.reset();
        processor.reset();
    }

    MorvaEditor& panel() { return wrapper->getFrontPanel(); }
    juce::ValueTree root() { return processor->apvts.state; }
    juce::String deviceIp() { return root()[StateIds::DEVICE_IP].toString(); }

    // Connected to the unit at ip, its stream flowing and its first report taken; a knob moved within 50 ms of
    // the report is taken for its echo, which no hand is quick enough for.
    bool settledOn (const juce::String& ip)
    {
        const bool settled = waitUntil ([&]
        {
            const auto r = root();
            return r[StateIds::DEVICE_IP].toString() == ip && (bool) r[StateIds::CONNECTION]
                   && (bool) r[StateIds::UDP_CONNECTED] && ! (bool) r[StateIds::PLUGIN_INIT];
        });
        TestSupport::pumpMessages (200);
        EXPECT_EQ (findInfoWindow ("Discard current settings?"), nullptr);
        return settled;
    }

    DeviceInNamespace& unitAt (const juce::String& ip) { return ip == firstIp ? *first : *second; }

    // The unit's address items in the menu as the menu button opens it.
    juce::StringArray listedInMenu()
    {
        EXPECT_TRUE (focus (*wrapper));
        bool shown = false;
        clickThroughPeer (panel().getPresetPanel().menuButton, [&] { shown = openPopup() != nullptr; });
        EXPECT_TRUE (shown);
        juce::PopupMenu::dismissAllActiveMenus();
        TestSupport::pumpMessages (50);

        juce::StringArray addresses;
        if (auto* menu = panel().getDeviceMenu().getMenu())
            for (juce::PopupMenu::MenuItemIterator it (*menu); it.next();)
                if (it.getItem().subMenu != nullptr)
                    for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
                        addresses.add (sub.getItem().text + "=" + juce::String (sub.getItem().itemID));
        return addresses;
    }

    // A knob moved on the panel reaches the unit at ip, and only that unit.
    void knobReaches (const juce::String& ip, double value)
    {
        auto& target = unitAt (ip).sim();
        auto& other = unitAt (ip == firstIp ? secondIp : firstIp).sim();
        other.clearRequests();
        auto* knob = panel().getKnobs()[2];
        knob->slider.setValue (value, juce::sendNotificationSync);
        const auto id = processor->knobDefinitions[2]->parameterID.getParamID().toStdString();
        EXPECT_TRUE (waitUntil ([&] { const auto v = sentTo (target, id); return ! v.empty() && v.back() == value; }, 10000))
            << "control " << id << " = " << value << " at " << ip;

        TestSupport::pumpMessages (300);
        EXPECT_TRUE (sentTo (other, id).empty()) << "nothing for the other unit";
    }

    static inline std::unique_ptr<Topology> topology;
    static inline std::unique_ptr<DeviceInNamespace> first, second;
    static inline bool ready = false;
    std::unique_ptr<KOV::PluginProcessor> processor;
    std::unique_ptr<WrappedMorvaEditor> wrapper;
};
} // namespace

TEST_F (TwoUnits, TheMenuMovesTheRequestsBetweenTheUnitsAndIdentifyBlinksTheChosenOne)
{
    // The panel's first search takes one of the two, and the instance settles on it before the rescan (a rescan
    // while that search still ran would supersede it: that search would end without a decision, and the rescan's
    // own search would start when it ended).
    ASSERT_TRUE (waitUntil ([&] { return deviceIp().isNotEmpty(); }));
    ASSERT_TRUE (settledOn (deviceIp()));

    // "Rescan Devices": the instance lets its unit go, broadcasts and takes the unit it holds again.
    panel().getDeviceMenu().handleMenuResult (Gui::DeviceMenu::rescanItem);
    EXPECT_EQ (deviceIp(), "");
    ASSERT_TRUE (waitUntil ([&] { return root().getChildWithName (StateIds::DEVICE_IP_LIST).getNumChildren() == 2
                                         && deviceIp().isNotEmpty(); }));
    const auto connectedIp = deviceIp();
    ASSERT_TRUE (settledOn (connectedIp));

    juce::StringArray addresses, ids;
    for (const auto& item : listedInMenu())
    {
        addresses.add (item.upToFirstOccurrenceOf ("=", false, false));
        ids.add (item.fromFirstOccurrenceOf ("=", false, false));
    }
    addresses.sort (false);
    EXPECT_EQ (addresses, juce::StringArray (firstIp, secondIp));
    EXPECT_EQ (ids, juce::StringArray ("7", "8"));
    knobReaches (connectedIp, 100.0);

    // Choosing the other unit in the menu moves the requests to it.
    const auto otherIp = connectedIp == firstIp ? secondIp : firstIp;
    listedInMenu();
    int otherId = 0;
    for (size_t i = 0; i < panel().getDeviceMenu().getMenuDevices().size(); ++i)
        if (panel().getDeviceMenu().getMenuDevices()[i].first == otherIp)
            otherId = Gui::DeviceMenu::menuIdForDevice ((int) i);
    ASSERT_NE (otherId, 0);
    panel().getDeviceMenu().handleMenuResult (otherId);
    ASSERT_TRUE (settledOn (otherIp));
    EXPECT_EQ (root()[StateIds::SERIAL].toString(), otherIp == firstIp ? "AAAAAAAAA1" : "BBBBBBBBB2");
    knobReaches (otherIp, 120.0);

    // Typing the first one's address moves them back.
    panel().getDeviceMenu().handleMenuResult (Gui::DeviceMenu::manualIpItem);
    auto* entry = findOnDesktop<juce::AlertWindow>();
    ASSERT_NE (entry, nullptr);
    entry->getTextEditor ("text")->setText (connectedIp);
    clickThroughPeer (*findTextButton (*entry, "OK"));
    ASSERT_TRUE (settledOn (connectedIp));
    knobReaches (connectedIp, 140.0);

    // "Identify Device" and "OK": twenty alternating Bypass values and then the one the instance holds.
    auto& blinking = unitAt (connectedIp).sim();
    const auto held = processor->apvts.getRawParameterValue ("0")->load();
    ASSERT_TRUE ((bool) root()[StateIds::CONNECTION]);
    TestSupport::pumpMessages (200);
    blinking.clearRequests();
    panel().getDeviceMenu().handleMenuResult (Gui::DeviceMenu::identifyItem);
    auto* question = findInfoWindow ("Identify Device");
    ASSERT_NE (question, nullptr);
    clickThroughPeer (*findTextButton (*question->getContentComponent(), "OK"));

    ASSERT_TRUE (waitUntil ([&] { return sentTo (blinking, "0").size() >= 21; }, 15000));
    TestSupport::pumpMessages (1000);
    std::vector<double> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back (i % 2 == 0 ? 1.0 : 0.0);
    expected.push_back (held);
    EXPECT_EQ (sentTo (blinking, "0"), expected);
    EXPECT_EQ (processor->apvts.getRawParameterValue ("0")->load(), held) << "the blink leaves the parameter alone";
}

// The user types an address where nothing answers on the test network: the ARP requests for it go unanswered for
// about 3 s. The window goes on meanwhile, a notice names the address, and the instance comes back to its unit.
TEST_F (TwoUnits, AnAddressWhereNothingAnswersIsNamedInANoticeWhileThePanelGoesOn)
{
    ASSERT_TRUE (waitUntil ([&] { return deviceIp().isNotEmpty(); }));
    const auto had = deviceIp();
    ASSERT_TRUE (settledOn (had));

    const juce::String nobody = "10.77.0.93";
    panel().getDeviceMenu().handleMenuResult (Gui::DeviceMenu::manualIpItem);
    auto* entry = findOnDesktop<juce::AlertWindow>();
    ASSERT_NE (entry, nullptr);
    entry->getTextEditor ("text")->setText (nobody);
    TickLog timer;
    const auto chosenAt = juce::Time::getMillisecondCounterHiRes();
    clickThroughPeer (*findTextButton (*entry, "OK"));

    ASSERT_TRUE (waitUntil ([] { return findInfoWindow ("Device unavailable") != nullptr; }, 15000));
    const auto probeMs = juce::Time::getMillisecondCounterHiRes() - chosenAt;
    const auto gapMs = timer.longestGapMs (chosenAt);
    std::printf ("probe of %s: %.0f ms; a 20 ms timer ticked %d times, longest gap %.0f ms\n", nobody.toRawUTF8(),
                 probeMs, (int) timer.ticks.size(), gapMs);
    EXPECT_LT (gapMs, 1000.0) << "the message thread was never held for the probe (about 3 s)";
    EXPECT_EQ (panel().getInfoWindow(), findInfoWindow ("Device unavailable"));
    EXPECT_EQ (dynamic_cast<InfoWindowContent*> (panel().getInfoWindow()->getContentComponent())->getMessage(),
               Gui::DeviceMenu::unansweredMessage (nobody));

    // As before: the unit it holds is found again.
    EXPECT_TRUE (settledOn (had));
}

int main (int argc, char** argv)
{
    // Before any thread exists: the private network, and a /run/netns of our own for the test hosts.
    TestSupport::enterPrivateNetworkOrSkip();
    if (! TestSupport::makeNetnsDirectoryPrivate())
    {
        std::fprintf (stderr, "cannot make /run/netns private\n");
        return TestSupport::skipExitCode;
    }
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new TestSupport::JuceTestEnvironment());
    return TestSupport::runAllTests();
}
