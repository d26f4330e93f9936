#include "DiscoveryTestSupport.h"

#include "support/TestHttpServer.h"
#include "DeviceSimulator.h"

#include <kov_device_finder/kov_device_finder.h>

using namespace DiscoveryTest;
using TcpTest::TestHttpServer;

namespace
{
// A whole HTTP reply of exactly totalLength characters (body padded), with the status line given.
std::string page (const std::string& status, const std::string& body, size_t totalLength = 0)
{
    // Example: page("200 OK", "x", 250) gives the headers and x followed by dots up to 250
    // characters; with totalLength 0, or below the text's size, nothing is added.
    std::string text = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + body;
    if (text.size() < totalLength)
        text.append (totalLength - text.size(), '.');
    return text;
}

// Owns the networking objects on a tree, as the processor builds them.
struct Rig
{
    // The tree carries httpPort, so the objects built on it talk HTTP to that port; the finder
    // gets non-owning pointers to the TcpIp and Broadcast held here.
    explicit Rig (int httpPort)
        : state (makeTree (httpPort))
    {
        broadcast = std::make_unique<KOV::Broadcast> ("MORVEX", state);
        tcp = std::make_unique<KOV::TcpIp> ("MORVEX", state);
        finder = std::make_unique<KOV::DeviceFinder> (tcp.get(), broadcast.get(), state);
        recorder = std::make_unique<PropertyRecorder> (state);
    }

    ~Rig()
    {
        recorder.reset();
        tcp.reset();
        broadcast.reset();
        finder.reset();
        // Lets queued messages run after the objects are gone and before the tree goes.
        TestSupport::pumpMessages (50);
    }

    template <typename Call>
    auto offThread (Call call)
    {
        using Result = decltype (call());
        // Result is the call's own return type, so any call fits.
        return runOffMessageThread<Result> (std::move (call));
    }

    juce::ValueTree state;
    std::unique_ptr<KOV::Broadcast> broadcast;
    std::unique_ptr<KOV::TcpIp> tcp;
    std::unique_ptr<KOV::DeviceFinder> finder;
    std::unique_ptr<PropertyRecorder> recorder;
};

class DeviceFinderTest : public ::testing::Test
{
protected:
    // A test may install an interface table, so the default provider is put back after each test.
    void TearDown() override { Platform::NetworkInterfaces::setProviderForTesting ({}); }

    // A server that answers every request with the text the test sets.
    std::shared_ptr<TcpTest::SharedReply> answer = std::make_shared<TcpTest::SharedReply>();
    // Every request, whatever its text, gets the current reply.
    TestHttpServer server { [a = answer] (int fd, const std::string&) { TestHttpServer::send (fd, a->get()); } };
    TempLogFolder logs;
};
} // namespace

TEST_F (DeviceFinderTest, SerialFromDinfo)
{
    ASSERT_TRUE (server.isListening());
    Rig rig (server.getPort());

    // serial: nullopt means no serial, while an empty String means a serial that is empty; logged:
    // a record that must appear, or empty if none is checked.
    struct Case { const char* what; std::string reply; std::optional<juce::String> serial; juce::String logged; };
    const std::string shortReply = page ("200 OK", "MORVEX SNR: \"ABC\"", 150);
    // From the cases: a 150-character reply fails and is logged with its CR and LF escaped. The
    // serial is the text between SNR: " and the next quote; without that quote there is none.
    // "Error 404" in the body rejects the page, but 404 only in the status line does not.
    const std::vector<Case> cases {
        { "250 characters", page ("200 OK", "MORVEX SNR: \"ABC\"\n", 250), juce::String ("ABC"), {} },
        { "no closing quote", page ("200 OK", "MORVEX SNR: \"ABC\n", 250), std::nullopt, {} },
        { "no marker", page ("200 OK", "MORVEX serial ABC\n", 250), std::nullopt, {} },
        { "empty serial", page ("200 OK", "MORVEX SNR: \"\"\n", 250), juce::String(), {} },
        { "150 characters", shortReply, std::nullopt,
          "101:::Error in GetSerialFromDevice, length is 150 returned = "
              + juce::String (shortReply).replace ("\r", "\\x0d").replace ("\n", "\\x0a")
              + " 0:::kov_device_finder/DeviceFinder.cpp:::86:::\r\n" },
        { "Error 404 in the body", page ("200 OK", "Error 404 SNR: \"ABC\"\n", 250), std::nullopt,
          "101:::Error in GetSerialFromDevice, find 404 0:::kov_device_finder/DeviceFinder.cpp:::80:::" },
        { "404 only in the status line", page ("404 Not Found", "MORVEX SNR: \"ABC\"\n", 250), juce::String ("ABC"), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One Rig serves all cases; only the reply changes.
        answer->set (c.reply);
        EXPECT_EQ (rig.finder->GetSerialFromDevice ("127.0.0.1"), c.serial);
        if (c.logged.isNotEmpty())
        {
            EXPECT_TRUE (logs.text().contains (c.logged)) << "the reply's own line ends are escaped, the record's is CR LF";
        }
    }

    // A port nothing listens on gives no reply and no serial.
    Rig nobody (TcpTest::closedPort());
    EXPECT_EQ (nobody.finder->GetSerialFromDevice ("127.0.0.1"), std::nullopt);
}

TEST_F (DeviceFinderTest, RightDeviceCheck)
{
    Rig rig (server.getPort());
    // CheckRightDevice takes the address from DEVICE_IP.
    rig.state.setProperty (StateIds::DEVICE_IP, "127.0.0.1", nullptr);

    using Check = KOV::DeviceFinder::DeviceCheck;
    struct Case { const char* what; juce::String serial; std::string reply; Check result; };
    // From the cases: the device name decides first, so a missing name is wrongDevice whatever the
    // serial. With the name present, a stored serial must match or the result is otherSerial, and
    // with none stored the name is enough. A 404 status line or a 199-character reply is
    // wrongDevice.
    const std::vector<Case> cases {
        { "name, no serial stored", {}, page ("200 OK", "MORVEX SNR: \"A1B2C3D4E5\"\n", 250), Check::rightDevice },
        { "no name", {}, page ("200 OK", "OTHER SNR: \"A1B2C3D4E5\"\n", 250), Check::wrongDevice },
        { "serial found", "A1B2C3D4E5", page ("200 OK", "MORVEX SNR: \"A1B2C3D4E5\"\n", 250), Check::rightDevice },
        { "another serial", "ZZZZZZZZZZ", page ("200 OK", "MORVEX SNR: \"A1B2C3D4E5\"\n", 250), Check::otherSerial },
        { "another serial and no name", "ZZZZZZZZZZ", page ("200 OK", "OTHER SNR: \"A1B2C3D4E5\"\n", 250), Check::wrongDevice },
        { "404 in the status line", {}, page ("404 Not Found", "MORVEX SNR: \"A1B2C3D4E5\"\n", 250), Check::wrongDevice },
        { "short", {}, page ("200 OK", "MORVEX", 199), Check::wrongDevice },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The tree lives across cases, so each case sets or removes SERIAL itself.
        if (c.serial.isEmpty())
            rig.state.removeProperty (StateIds::SERIAL, nullptr);
        else
            rig.state.setProperty (StateIds::SERIAL, c.serial, nullptr);
        answer->set (c.reply);
        EXPECT_EQ (rig.finder->CheckRightDevice(), c.result);
    }
    // The 404 case and the short case must each have left a record with its reason.
    EXPECT_TRUE (logs.text().contains ("101:::Error in CheckRightDevice, find 404:::kov_device_finder/DeviceFinder.cpp:::444:::"));
    EXPECT_TRUE (logs.text().contains ("101:::Error in CheckRightDevice, length is 199 returned = "));

    Rig nobody (TcpTest::closedPort());
    nobody.state.setProperty (StateIds::DEVICE_IP, "127.0.0.1", nullptr);
    // With no server the result is noReply, not wrongDevice.
    EXPECT_EQ (nobody.finder->CheckRightDevice(), Check::noReply);
}

TEST_F (DeviceFinderTest, StreamPortFromInfo)
{
    Rig rig (server.getPort());

    struct Case { const char* what; std::string reply; std::optional<int> result; juce::var published; };
    // A void value: the case expects no write to DEVICE_PORT.
    const juce::var none;
    // The number is read at a fixed offset after the word: "port": 50004 gives 50004 and "port":
    // 8000, gives 8000. A word at index 0 counts as absent. A reply that ends right after the word
    // gives 0 without publishing it, while text that is not a number publishes 0. A 500 status or
    // a missing word gives nothing.
    const std::vector<Case> cases {
        { "JSON member", page ("200 OK", "{\"name\": \"MORVEX\", \"port\": 50004, \"v\": 1}"), 50004, 50004 },
        { "shorter number", page ("200 OK", "{\"port\": 8000, \"v\": 1}"), 8000, 8000 },
        { "500 reply", "HTTP/1.1 500 Internal Server Error\r\n\r\n{\"port\": 50004}", std::nullopt, none },
        { "no port", page ("200 OK", "{\"name\": \"MORVEX\"}"), std::nullopt, none },
        { "port at the very start", "port\": 50004", std::nullopt, none },
        { "reply ends after the word", page ("200 OK", "{\"port\""), 0, none },
        { "no digits", page ("200 OK", "{\"port\": \"x\"}"), 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A value no case expects, with the recorder cleared, so any write the case makes shows.
        rig.state.setProperty (StateIds::DEVICE_PORT, 12345, nullptr);
        rig.recorder->clear();
        answer->set (c.reply);
        EXPECT_EQ (rig.finder->queryDevicePort ("127.0.0.1"), c.result);
        const auto published = rig.recorder->valuesOf (StateIds::DEVICE_PORT);
        if (c.published.isVoid())
        {
            EXPECT_TRUE (published.empty());
        }
        else
        {
            EXPECT_EQ (published, std::vector<juce::var> { c.published });
        }
    }

    Rig nobody (TcpTest::closedPort());
    EXPECT_EQ (nobody.finder->queryDevicePort ("127.0.0.1"), std::nullopt);
    // With no server the call gives no port, and DEVICE_PORT reads -1.
    EXPECT_EQ ((int) nobody.state.getProperty (StateIds::DEVICE_PORT), -1);
}

TEST_F (DeviceFinderTest, ReachabilityStopsAtTheFirstOpenPort)
{
    Rig rig (server.getPort());
    rig.state.setProperty (StateIds::DEVICE_IP, "127.0.0.1", nullptr);
    EXPECT_EQ (rig.finder->isDeviceReachable(), KOV::DeviceFinder::Reachability::reachable);
    // The waits let any further connection attempt arrive before the count is checked.
    TestSupport::runMessageLoopUntil ([&] { return server.getConnectionCount() >= 1; }, 2000);
    TestSupport::pumpMessages (200);
    // Exactly one connection: the check stops at the first open port.
    EXPECT_EQ (server.getConnectionCount(), 1);

    Rig nobody (TcpTest::closedPort());
    nobody.state.setProperty (StateIds::DEVICE_IP, "127.0.0.1", nullptr);
    EXPECT_EQ (nobody.finder->isDeviceReachable(), KOV::DeviceFinder::Reachability::unreachable);
}

TEST_F (DeviceFinderTest, ConstructionLeavesExactlyOneEmptyNameList)
{
    auto tree = makeTree();
    // A stale name list with one item, followed by an unrelated child.
    juce::ValueTree stale (StateIds::DNAME_ARRAY);
    stale.appendChild (juce::ValueTree (StateIds::DNAME_ITEM), nullptr);
    tree.appendChild (stale, nullptr);
    tree.appendChild (juce::ValueTree ("OTHER"), nullptr);

    // No TcpIp or Broadcast is given; the construction checked here works on the tree alone.
    KOV::DeviceFinder finder (nullptr, nullptr, tree);
    int lists = 0;
    for (const auto& c : tree)
        lists += c.hasType (StateIds::DNAME_ARRAY) ? 1 : 0;
    EXPECT_EQ (lists, 1);
    // The one list left is the last child, after OTHER, and it is empty.
    EXPECT_EQ (tree.getChild (tree.getNumChildren() - 1).getType(), StateIds::DNAME_ARRAY);
    EXPECT_EQ (tree.getChildWithName (StateIds::DNAME_ARRAY).getNumChildren(), 0);
}

//==============================================================================
// Simulated units on 127.0.0.2 ... answering discovery and HTTP.
namespace
{
// Every unit serves HTTP on this port, each on its own loopback address, so one Rig port reaches
// them all.
constexpr int simHttpPort = 18080;

// Starts a unit on 127.0.0.lastOctet. On failure it records a test failure with the unit's error
// and returns nullptr, which callers assert against.
std::unique_ptr<DeviceSim::DeviceSimulator> startUnit (int lastOctet, const std::string& serial, int streamPort = 50005)
{
    DeviceSim::Config c;
    c.bindAddress = "127.0.0." + std::to_string (lastOctet);
    c.httpPort = simHttpPort;
    c.serial = serial;
    c.streamPort = streamPort;
    auto sim = std::make_unique<DeviceSim::DeviceSimulator> (c);
    if (! sim->start())
    {
        ADD_FAILURE() << sim->lastError();
        return nullptr;
    }
    return sim;
}

class FindDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override { useTable (loopbackTable()); }
    void TearDown() override { Platform::NetworkInterfaces::setProviderForTesting ({}); }
    TempLogFolder logs;
};

// Properties left out of the order check.
const std::vector<juce::Identifier> noise { StateIds::SLAVE_CONNECTED_IP, StateIds::BROADCAST, StateIds::DEVICE_COUNT };
} // namespace

TEST_F (FindDeviceTest, TheStoredAddressIsConfirmedAndPublishedInOrder)
{
    auto unit = startUnit (2, "A1B2C3D4E5", 50123);
    ASSERT_NE (unit, nullptr);
    Rig rig (simHttpPort);
    rig.state.setProperty (StateIds::DEVICE_IP, "127.0.0.2", nullptr);
    // Cleared after DEVICE_IP is set, so the record holds only findDevice's writes.
    rig.recorder->clear();

    // findDevice blocks on the network, so it runs off the message thread like a sweep.
    EXPECT_EQ (rig.offThread ([&] { return rig.finder->findDevice(); }), KOV::DeviceFinder::FindResult::found);

    using namespace StateIds;
    // The sequence of written properties with noise left out: serial and port first, then the
    // finder and connection state, then the check and the result.
    EXPECT_EQ (rig.recorder->order (noise),
               (std::vector<juce::Identifier> { SEARCHING_DEVICE_NUMBER, SERIAL, DEVICE_PORT, DEVICE_FINDER, CONNECTION,
                                                DEVICE_CHECKER, DEVICE_FINDER_RESULT, DEVICE_FINDER_SEARCHING }));
    EXPECT_EQ (rig.state.getProperty (SERIAL).toString(), "A1B2C3D4E5");
    EXPECT_EQ ((int) rig.state.getProperty (DEVICE_PORT), 50123);
    EXPECT_TRUE ((bool) rig.state.getProperty (CONNECTION));
    // Read with a default of true, so only a written false passes.
    EXPECT_FALSE ((bool) rig.state.getProperty (DEVICE_CHECKER, true));
    EXPECT_EQ ((int) rig.state.getProperty (DEVICE_FINDER_RESULT), 1);
    EXPECT_TRUE (logs.text().contains ("35:::Device gefunden :::kov_device_finder/DeviceFinder.cpp:::160:::"));
    // The stored address answered, so no broadcast sweep ran.
    EXPECT_FALSE (logs.text().contains ("Start Broadcast")) << "no sweep was needed";
}

TEST_F (FindDeviceTest, OneDeviceFoundByBroadcastIsTakenWhateverSerialWasStored)
{
    auto unit = startUnit (2, "A1B2C3D4E5", 50124);
    ASSERT_NE (unit, nullptr);
    Rig rig (simHttpPort);
    // A serial no unit has; with a single device found it is overwritten anyway.
    rig.state.setProperty (StateIds::SERIAL, "ZZZZZZZZZZ", nullptr);

    EXPECT_EQ (rig.offThread ([&] { return rig.finder->findDevice(); }), KOV::DeviceFinder::FindResult::found);

    EXPECT_EQ (rig.state.getProperty (StateIds::DEVICE_IP).toString(), "127.0.0.2");
    EXPECT_EQ (rig.state.getProperty (StateIds::SERIAL).toString(), "A1B2C3D4E5");
    EXPECT_EQ ((int) rig.state.getProperty (StateIds::DEVICE_PORT), 50124);
    EXPECT_TRUE ((bool) rig.state.getProperty (StateIds::CONNECTION));
    EXPECT_EQ ((int) rig.state.getProperty (StateIds::DEVICE_FINDER_RESULT), 1);
    EXPECT_FALSE ((bool) rig.state.getProperty (StateIds::DEVICE_FINDER_SEARCHING, true));
    EXPECT_TRUE (logs.text().contains ("35::: Mit Broadcast Device gefunden :::kov_device_finder/DeviceFinder.cpp:::183:::"));
}

TEST_F (FindDeviceTest, SeveralDevicesAreChosenByTheStoredSerial)
{
    auto a = startUnit (2, "AAAAAAAAA1");
    auto b = startUnit (3, "BBBBBBBBB2");
    auto c = startUnit (4, "CCCCCCCCC3");
    ASSERT_TRUE (a && b && c);

    {
        SCOPED_TRACE ("no serial stored: the first that gives one");
        // Each block has its own Rig and tree, so no stored state carries over.
        Rig rig (simHttpPort);
        EXPECT_EQ (rig.offThread ([&] { return rig.finder->findDevice(); }), KOV::DeviceFinder::FindResult::found);
        const auto found = rig.broadcast->getDeviceListSnapshot();
        ASSERT_EQ (found.deviceCount, 3);
        // The first listed device is taken.
        EXPECT_EQ (rig.state.getProperty (StateIds::DEVICE_IP).toString(), found.ipList[0]);
        EXPECT_EQ (rig.state.getProperty (StateIds::SERIAL).toString(), found.serialList[0]);
    }
    {
        SCOPED_TRACE ("the stored serial picks its device");
        Rig rig (simHttpPort);
        rig.state.setProperty (StateIds::SERIAL, "CCCCCCCCC3", nullptr);
        EXPECT_EQ (rig.offThread ([&] { return rig.finder->findDevice(); }), KOV::DeviceFinder::FindResult::found);
        EXPECT_EQ (rig.state.getProperty (StateIds::DEVICE_IP).toString(), "127.0.0.4");
        // The stored serial matched, so no wrong-serial alert is set.
        EXPECT_FALSE (rig.state.hasProperty (StateIds::SERIAL_ALERT_WRONG_SERIAL));
    }
    {
        SCOPED_TRACE ("a serial none has: 12, recorded serials and the alert");
        Rig rig (simHttpPort);
        rig.state.setProperty (StateIds::SERIAL, "ZZZZZZZZZZ", nullptr);
        // Three devices answer and none of them has ZZZZZZZZZZ.
        EXPECT_EQ (rig.offThread ([&] { return rig.finder->searchWithBroadcast(); }),
                   KOV::DeviceFinder::SearchResult::severalNoneStoredSerial);
        int recorded = 0;
        // Counts the tree's SERIAL_ARRAY children whose item holds a ten-character serial, one for
        // each answering device.
        for (const auto& child : rig.state)
            if (child.hasType (StateIds::SERIAL_ARRAY))
                recorded += child.getChildWithName (StateIds::SERIAL_ARRAY_ITEM).getProperty (StateIds::SERIAL).toString().length() == 10;
        EXPECT_EQ (recorded, 3);

        // A full find still reports found, but raises the alert and leaves DEVICE_IP empty.
        EXPECT_EQ (rig.offThread ([&] { return rig.finder->findDevice(); }), KOV::DeviceFinder::FindResult::found);
        EXPECT_TRUE ((bool) rig.state.getProperty (StateIds::SERIAL_ALERT_WRONG_SERIAL));
        EXPECT_EQ ((int) rig.state.getProperty (StateIds::DEVICE_FINDER_RESULT), 1);
        EXPECT_EQ (rig.state.getProperty (StateIds::DEVICE_IP).toString(), "");
    }
}

TEST_F (FindDeviceTest, NoDeviceAnywhere)
{
    Rig rig (simHttpPort);
    EXPECT_EQ (rig.offThread ([&] { return rig.finder->searchWithBroadcast(); }), KOV::DeviceFinder::SearchResult::noDevice);
    // With no unit running, neither a sweep nor findDevice finds anything; the finder flags read
    // false and the result is -1.
    EXPECT_EQ (rig.offThread ([&] { return rig.finder->findDevice(); }), KOV::DeviceFinder::FindResult::notFound);
    EXPECT_FALSE ((bool) rig.state.getProperty (StateIds::DEVICE_FINDER, true));
    EXPECT_EQ ((int) rig.state.getProperty (StateIds::DEVICE_FINDER_RESULT), -1);
    EXPECT_FALSE ((bool) rig.state.getProperty (StateIds::DEVICE_FINDER_SEARCHING, true));
}

TEST_F (FindDeviceTest, AStoredAddressOfAnotherDeviceIsDroppedWhenItGivesNoSerial)
{
    auto unit = startUnit (2, "A1B2C3D4E5");
    ASSERT_NE (unit, nullptr);
    // The unit answers /dinfo with 404, so it gives no serial.
    unit->setPageMode (DeviceSim::PageMode::notFound);
    Rig rig (simHttpPort);
    rig.state.setProperty (StateIds::DEVICE_IP, "127.0.0.2", nullptr);

    EXPECT_EQ (rig.offThread ([&] { return rig.finder->tryStoredIp(); }), KOV::DeviceFinder::FindResult::notFound);
    // The stored address is cleared, and the log says a device answered without the right name or
    // serial.
    EXPECT_EQ (rig.state.getProperty (StateIds::DEVICE_IP).toString(), "");
    EXPECT_TRUE (logs.text().contains ("121:::Could load a ip and a device is answering but has not the right device name or serial number:::"));
}
