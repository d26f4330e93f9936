#include "DeviceSimulator.h"
#include "support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

using namespace LoopbackPeer;

namespace
{
// Upper bound in milliseconds for each wait on a request count or a datagram; a passing run
// returns sooner.
constexpr int waitMs = 3000;
constexpr int streamPort = 50105;

// HTTP port 0 leaves the port to the simulator, and the tests read it back through httpPort(); a
// 10 ms stream interval keeps stream tests short.
DeviceSim::Config simConfig (const std::string& address, const std::string& serial = "A1B2C3D4E5")
{
    DeviceSim::Config c;
    c.bindAddress = address;
    c.httpPort = 0;
    c.serial = serial;
    c.streamPort = streamPort;
    c.streamIntervalMs = 10;
    return c;
}

// The stream port as the host reads it: five characters from seven after the first "port".
int portAsTheHostReadsIt (const std::string& reply)
{
    const auto p = reply.find ("port");
    // A reply with no "port", or with it at index 0, gives -1, so a match at the very start counts
    // as absent.
    if (p == std::string::npos || p == 0)
        return -1;
    // Example: in "port": 50105 the seven skipped characters are p, o, r, t, the closing quote,
    // the colon and the space, so the five read are 50105; atoi stops at a non-digit, so "8000,"
    // gives 8000.
    return std::atoi (reply.substr (p + 7, 5).c_str());
}

// The serial as the host reads a discovery reply: ten characters from three after the first colon.
std::string serialAsTheHostReadsIt (const std::string& reply)
{
    const auto c = reply.find (':');
    // After the first colon come a space and the opening quote, so with SNR: "SERIAL0002" the ten
    // characters read are SERIAL0002.
    return reply.substr (c + 3, 10);
}

class DeviceSimulatorTest : public ::testing::Test
{
protected:
    // If start fails, the test stops here and prints the simulator's own error text.
    void SetUp() override { ASSERT_TRUE (sim.start()) << sim.lastError(); }

    // Returns the whole raw reply, status line included, or an empty string when nothing comes
    // back.
    std::string get (const std::string& path) { return httpGet ("127.0.0.2", sim.httpPort(), path); }

    DeviceSim::DeviceSimulator sim { simConfig ("127.0.0.2") };
};
} // namespace

TEST_F (DeviceSimulatorTest, PagesAreWhatTheHostParses)
{
    const auto dinfo = get ("/dinfo");
    // rfind from position 0 matches only at the start, so this checks the status line itself.
    EXPECT_EQ (dinfo.rfind ("HTTP/1.1 200", 0), 0u);
    // The host's checks reject a page shorter than 200 bytes.
    EXPECT_GE (dinfo.size(), 200u);
    EXPECT_NE (dinfo.find ("SNR: \"A1B2C3D4E5\""), std::string::npos);
    EXPECT_NE (dinfo.find ("MORVEX"), std::string::npos);
    EXPECT_EQ (dinfo.find ("404"), std::string::npos);

    const auto info = get ("/info");
    EXPECT_NE (info.find ("\"port\": 50105"), std::string::npos);
    // The JSON text and the host's fixed-offset reading must both give the configured port.
    EXPECT_EQ (portAsTheHostReadsIt (info), streamPort);

    const auto missing = get ("/nothing-here");
    EXPECT_EQ (missing.rfind ("HTTP/1.1 404", 0), 0u);
    EXPECT_NE (missing.find ("Error 404"), std::string::npos);
}

TEST_F (DeviceSimulatorTest, RecordsEveryRequestWithPathPeerAndTime)
{
    // Taken before the first request, so every recorded time must be at or after it.
    const auto before = DeviceSim::Clock::now();
    get ("/dinfo");
    get ("/knob?1/127.5/12/1");

    // Wait up to waitMs for both records before reading the list.
    ASSERT_TRUE (sim.waitForRequests (2, waitMs));
    const auto r = sim.requests();
    EXPECT_EQ (r[0].path, "/dinfo");
    EXPECT_EQ (r[1].path, "/knob?1/127.5/12/1");
    EXPECT_EQ (r[1].method, "GET");
    EXPECT_EQ (r[1].peer, "127.0.0.1");
    EXPECT_GE (r[0].time, before);
    EXPECT_LE (r[0].time, r[1].time);

    sim.clearRequests();
    EXPECT_EQ (sim.requestCount(), 0u);
}

TEST_F (DeviceSimulatorTest, KnobPairsAreAppliedAndBadOnesSkipped)
{
    // The query is read as id/value pairs: id 1 takes 127.5, id 12 takes 1.
    get ("/knob?1/127.5/12/1");
    EXPECT_EQ (sim.control (1), 127.5);
    EXPECT_EQ (sim.control (12), 1.0);

    // Unknown ids, out-of-range ids, non-numbers and a dangling id change nothing.
    get ("/knob?x/5/14/9/3/abc/2/7.5/9");
    EXPECT_EQ (sim.control (3), 0.0);
    EXPECT_EQ (sim.control (2), 7.5);
    EXPECT_EQ (sim.control (9), 0.0);
    // The query splits into x/5, 14/9, 3/abc and 2/7.5 with 9 left over; all four whole pairs are
    // recorded, bad or not, but only 2/7.5 is applied. Id 14 is past the knobs numbered 0 to 13
    // that the stream test counts.
    EXPECT_EQ (sim.requests().back().pairs.size(), 4u);
}

TEST_F (DeviceSimulatorTest, PageModesAndRawReplies)
{
    // Each mode holds until the next setPageMode call, so the cases depend on this order.
    sim.setPageMode (DeviceSim::PageMode::notFound);
    EXPECT_EQ (get ("/dinfo").rfind ("HTTP/1.1 404", 0), 0u);

    sim.setPageMode (DeviceSim::PageMode::shortPage);
    // The reply is cut to exactly this many bytes, below the 200 the host needs.
    sim.setShortPageLength (120);
    EXPECT_EQ (get ("/dinfo").size(), 120u);

    sim.setPageMode (DeviceSim::PageMode::noReply);
    EXPECT_EQ (get ("/info"), "");

    sim.setPageMode (DeviceSim::PageMode::normal);
    sim.setRawReply ("/info", "HTTP/1.1 500 Internal Server Error\r\n\r\n");
    // The raw reply is keyed by path without the query, so /info?x still gets it.
    EXPECT_EQ (get ("/info?x"), "HTTP/1.1 500 Internal Server Error\r\n\r\n");

    sim.clearRawReplies();
    // However the reply is split, the client must put it back together into exactly the normal
    // /dinfo page.
    sim.setSplitReply (20, 300);
    EXPECT_EQ (get ("/dinfo"), sim.dinfoPage());
}

TEST_F (DeviceSimulatorTest, StreamsToWhoeverAskedForInfo)
{
    // Open the receiving socket before /info is asked for, since the stream starts as soon as
    // /info is answered.
    const int fd = openUdp ("127.0.0.1", streamPort);
    ASSERT_GE (fd, 0);
    sim.setControl (3, 200.5);
    sim.setOverride (3, true);
    sim.setComp (-12);

    get ("/info");
    EXPECT_EQ (sim.streamTargetAddress(), "127.0.0.1");

    std::string payload, sender;
    ASSERT_TRUE (receiveDatagram (fd, payload, sender, waitMs));
    EXPECT_EQ (sender, "127.0.0.2");
    // Knob 3 is the fourth entry: its value 200.5 comes first and the override flag shows as the
    // last number, 1.
    EXPECT_EQ (payload.rfind ("{\"knobs\":[[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,0],[200.5,0,0,0,1],", 0), 0u) << payload;
    const auto cut = payload.find ("]],");
    ASSERT_NE (cut, std::string::npos);
    EXPECT_EQ (payload.substr (cut), "]], \"comp\":-12}");

    // Keeps the knob array up to its closing "]]" and closes the object.
    auto knobs = payload.substr (0, cut + 2) + "}";
    size_t entries = 0;
    // Starting at index 10 skips the outer bracket at index 9, right after {"knobs":, so only the
    // knob entries are counted.
    for (size_t p = knobs.find ("[", 10); p != std::string::npos; p = knobs.find ("[", p + 1))
        ++entries;
    EXPECT_EQ (entries, 14u);

    // Paused: once the datagrams in flight are read, nothing more comes.
    sim.setStreamPaused (true);
    // Drain what was already sent, stopping at the first 200 ms gap.
    while (receiveDatagram (fd, payload, sender, 200)) {}
    EXPECT_FALSE (receiveDatagram (fd, payload, sender, 300));

    // A datagram sent by hand goes out even while the stream is paused and arrives unchanged.
    sim.sendStreamDatagram ("not json at all");
    ASSERT_TRUE (receiveDatagram (fd, payload, sender, waitMs));
    EXPECT_EQ (payload, "not json at all");
    closeSocket (fd);
}

TEST_F (DeviceSimulatorTest, ANumberedStreamCarriesEachDatagramsNumberInItsComp)
{
    const int fd = openUdp ("127.0.0.1", streamPort);
    ASSERT_GE (fd, 0);
    sim.setComp (-12);
    sim.setStreamNumbered (true);
    get ("/info");

    // The stream starts with the answer, so the socket sees it from its first datagram.
    std::vector<long> numbers;
    std::string payload, sender;
    while (numbers.size() < 5 && receiveDatagram (fd, payload, sender, waitMs))
    {
        const auto at = payload.find ("\"comp\":");
        ASSERT_NE (at, std::string::npos) << payload;
        // The number starts seven characters after the match, just past "comp": itself.
        numbers.push_back (std::atol (payload.c_str() + at + 7));
    }
    closeSocket (fd);
    // Numbering starts at 1, so reading 1 to 5 shows no datagram was missed or skipped.
    EXPECT_EQ (numbers, (std::vector<long> { 1, 2, 3, 4, 5 }));
    // The count follows each send (a datagram can be read before its send has returned).
    for (int i = 0; i < waitMs / 10 && sim.datagramsSent() < 5; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_GE (sim.datagramsSent(), 5);
}

TEST (DeviceSimulatorDiscovery, EverySimulatorAnswersABroadcastFromItsOwnAddress)
{
    DeviceSim::DeviceSimulator a (simConfig ("127.0.0.2", "SERIAL0002"));
    DeviceSim::DeviceSimulator b (simConfig ("127.0.0.3", "SERIAL0003"));
    ASSERT_TRUE (a.start()) << a.lastError();
    ASSERT_TRUE (b.start()) << b.lastError();
    // The broadcast address covers the whole 127 network, so one datagram reaches both simulators.
    ASSERT_EQ (a.broadcastAddress(), "127.255.255.255");

    // The query goes from port 4028 to port 4029, the same ports the host sweep uses.
    const int fd = openUdp ("0.0.0.0", 4028, true);
    ASSERT_GE (fd, 0);
    ASSERT_TRUE (sendDatagram (fd, "127.255.255.255", 4029, "Ciao Mac ist hier"));

    std::map<std::string, std::string> replies;
    std::string payload, sender;
    while (replies.size() < 2 && receiveDatagram (fd, payload, sender, waitMs))
        replies[sender] = payload;
    closeSocket (fd);

    ASSERT_EQ (replies.size(), 2u);
    EXPECT_EQ (serialAsTheHostReadsIt (replies["127.0.0.2"]), "SERIAL0002");
    EXPECT_EQ (serialAsTheHostReadsIt (replies["127.0.0.3"]), "SERIAL0003");
    EXPECT_NE (replies["127.0.0.2"].find ("MORVEX"), std::string::npos);
    ASSERT_EQ (a.discoveryQueries().size(), 1u);
    EXPECT_EQ (a.discoveryQueries().front().payload, "Ciao Mac ist hier");
}

TEST_F (DeviceSimulatorTest, AnnouncesOnThePassiveListenPort)
{
    // announceOnce must reach port 50004 from the simulator's own address.
    const int fd = openUdp ("0.0.0.0", 50004);
    ASSERT_GE (fd, 0);
    ASSERT_TRUE (sim.announceOnce());

    std::string payload, sender;
    ASSERT_TRUE (receiveDatagram (fd, payload, sender, waitMs));
    EXPECT_EQ (sender, "127.0.0.2");
    closeSocket (fd);
}

TEST (DeviceSimulatorSafety, RunsOnlyOnTestAddressesInsideThePrivateNetwork)
{
    EXPECT_EQ (DeviceSim::DeviceSimulator::whyNotSafeToRun(), "");

    DeviceSim::DeviceSimulator outside (simConfig ("192.0.2.1"));
    EXPECT_FALSE (outside.start());
    EXPECT_NE (outside.lastError().find ("not a test address"), std::string::npos);
}
