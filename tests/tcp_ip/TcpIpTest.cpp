/*
 * Tests the device client KOV::TcpIp against local test servers on the loopback. They cover the
 * exact request it sends, how a reply is gathered and when it ends, how reply bytes become text
 * through replyText, and how an exchange stops when its pool job is told to stop. They also cover
 * size and time bounds, failure codes with their log lines, the port probe, which port is used,
 * overlapping exchanges, and the copying of DEVICE_IP into SLAVE_CONNECTED_IP. Each fixture test
 * points XDG_DATA_HOME at a fresh temporary folder, so the client's log file can be read back and
 * is removed afterwards.
 */
#include "support/TemporaryFolder.h"
#include "support/TestHttpServer.h"
#include "support/NetworkObjectTree.h"

#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "network/LogFile.h"
#include "platform/Sockets.h"
#include "platform/WorkerPool.h"
#include "support/JuceTestEnvironment.h"

#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using TcpTest::TestHttpServer;

namespace
{
// The address the test servers listen on; later probes show they are bound to this address only.
const juce::String loopback { "127.0.0.1" };

// Builds the exact bytes the client is expected to send. For example, head ("/info") is 20 bytes
// of request line, 17 of Host, 19 of Connection and 2 of blank line, 58 in all.
std::string head (const std::string& page, const std::string& host = "127.0.0.1")
{
    return "GET " + page + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

// Decodes bytes the way the framework decodes them, which is the reference the reply texts are
// compared with.
juce::String textOf (const std::string& bytes)
{
    return juce::String::createStringFromData (bytes.data(), (int) bytes.size());
}

using TestSupport::makeTree;

class TcpIpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The environment variable is set before any client is made in the test, so its log file
        // lands inside this folder.
        logBase = TestSupport::makeTemporaryFolder ("morvex-tcp").value();
        ::setenv ("XDG_DATA_HOME", logBase.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::unsetenv ("XDG_DATA_HOME");
        // The variable is cleared first, so nothing later in the process writes into the folder
        // being removed.
        logBase.deleteRecursively();
    }

    std::string logText() const
    {
        const auto files = logBase.getChildFile ("Kovarin Audio/MORVEX").findChildFiles (juce::File::findFiles, false, "*.txt");
        // Returns text only when exactly one .txt log exists in the program's folder; none, or
        // more than one, reads as empty.
        return files.size() == 1 ? files[0].loadFileAsString().toStdString() : std::string();
    }

    juce::File logBase;
};
} // namespace

TEST_F (TcpIpTest, SendsTheExactRequestAndKeepsTheWholeReply)
{
    const std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
    // The headers are padded with 'b' to exactly 300 bytes, so the length check below shows that
    // no byte was dropped.
    const std::string reply = headers + std::string (300 - headers.size(), 'b');
    // The handler ignores the request and sends the same reply on every connection.
    TestHttpServer server ([&] (int fd, const std::string&) { TestHttpServer::send (fd, reply); });
    ASSERT_TRUE (server.isListening());

    auto tree = makeTree (server.getPort());
    KOV::TcpIp tcp ("MORVEX", tree);

    EXPECT_EQ (tcp.sendGetRequest ("/info", loopback), KOV::TcpIp::GetResult::replied);
    EXPECT_EQ (tcp.getLastReply(), juce::String (reply));
    EXPECT_EQ (tcp.getLastReply().length(), 300);

    // getPage returns the reply and also replaces the last reply, as sendGetRequest does.
    EXPECT_EQ (tcp.getPage ("/dinfo", loopback), juce::String (reply));
    EXPECT_EQ (tcp.getLastReply(), juce::String (reply));

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0], head ("/info"));
    // The literal 59 is the request's size with a 10-character host; with the 9-character loopback
    // host it is 59 - 10 + 9 = 58, the size that head ("/info") gives.
    EXPECT_EQ (requests[0].size(), 59u - std::string ("192.0.2.10").size() + std::string ("127.0.0.1").size());
    EXPECT_EQ (requests[1], head ("/dinfo"));
}

TEST_F (TcpIpTest, ReplyEndsWhenTheDeviceClosesOrPausesTooLong)
{
    // Each part is sent after its delay in milliseconds; holdMs keeps the connection open after
    // the last part.
    struct Case { const char* name; std::vector<std::pair<int, std::string>> parts; int holdMs; std::string expected; };
    // A gap of 1 s is waited through, while a gap of 3.5 s ends the reply after "first".
    // Content-Length is not used: a reply cut off by the device is whatever arrived before the
    // close. Even an empty reply counts as replied.
    const std::vector<Case> cases {
        { "two parts 1 s apart", { { 0, "HTTP/1.1 200 OK\r\n\r\n{\"port\": " }, { 1000, "50005}" } }, 0,
          "HTTP/1.1 200 OK\r\n\r\n{\"port\": 50005}" },
        { "parts more than 2 s apart", { { 0, "first" }, { 3500, "second" } }, 0, "first" },
        { "cut off by the device", { { 0, "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nshort" } }, 0,
          "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nshort" },
        { "closed without a byte", {}, 0, "" },
        { "accepts and never answers", {}, 2600, "" },
    };

    for (const auto& c : cases)
    {
        TestHttpServer server ([&] (int fd, const std::string&)
        {
            for (const auto& [delay, bytes] : c.parts)
            {
                TestHttpServer::pause (delay);
                TestHttpServer::send (fd, bytes);
            }
            TestHttpServer::pause (c.holdMs);
        });
        auto tree = makeTree (server.getPort());
        KOV::TcpIp tcp ("MORVEX", tree);
        // The earlier reply is set so each case shows that even an empty reply replaces it.
        tcp.setLastReply ("previous");

        EXPECT_EQ (tcp.sendGetRequest ("/info", loopback), KOV::TcpIp::GetResult::replied) << c.name;
        EXPECT_EQ (tcp.getLastReply(), juce::String (c.expected)) << c.name;
    }
}

TEST_F (TcpIpTest, AnyReplyBytesBecomeTextAsTheFrameworkDecodesThemButPastZeroBytes)
{
    std::vector<std::string> replies {
        "HTTP/1.1 200 OK\r\n\r\nGr\xc3\xbc\xc3\x9f" "e",     // UTF-8
        "HTTP/1.1 200 OK\r\n\r\ncaf\xe9 \x80",               // not UTF-8: Windows-1252
        "\xef\xbb\xbf" "abc",                                // UTF-8 byte-order mark dropped
        std::string ("\xff\xfeh\0i\0", 6),                   // UTF-16 little-endian
        std::string ("\xfe\xff\0h\0i", 6),                   // UTF-16 big-endian
        std::string ("\xff\xfe\x00\xd8\x41\x00", 6),         // UTF-16 with a lone surrogate
        std::string ("ab\0cd", 5),                           // a zero byte does not end the text
        std::string ("\xff\x00\xfe", 3),
        "\x80",
        "\xf0\x9f\x8e",                                      // a cut-off UTF-8 sequence
    };
    // The fixed seed makes the random replies the same on every run.
    std::mt19937 random (20261211);
    for (int i = 0; i < 40; ++i)
    {
        // The first 20 random replies are 0 to 63 bytes long, the last 20 are 0 to 19999 bytes,
        // each byte random.
        std::string bytes ((size_t) (random() % (i < 20 ? 64 : 20000)), '\0');
        for (auto& b : bytes)
            b = (char) (random() & 0xff);
        replies.push_back (bytes);
    }

    // The handler runs on the server's thread, so the counter is atomic. The n-th connection gets
    // the n-th reply, which holds only because the exchanges below run one after another.
    std::atomic<size_t> next { 0 };
    TestHttpServer server ([&] (int fd, const std::string&) { TestHttpServer::send (fd, replies[next++]); });
    auto tree = makeTree (server.getPort());
    KOV::TcpIp tcp ("MORVEX", tree);

    for (size_t i = 0; i < replies.size(); ++i)
    {
        EXPECT_EQ (tcp.sendGetRequest ("/dinfo", loopback), KOV::TcpIp::GetResult::replied) << i;
        const auto reply = tcp.getLastReply();
        const auto& bytes = replies[i];
        // rfind (x, 0) == 0 tests whether the bytes start with x, here either UTF-16 byte-order
        // mark.
        const bool utf16 = bytes.rfind ("\xff\xfe", 0) == 0 || bytes.rfind ("\xfe\xff", 0) == 0;
        // UTF-16 input and input without a zero byte must decode exactly as the framework decodes
        // it.
        if (utf16 || bytes.find ('\0') == std::string::npos)
        {
            EXPECT_EQ (reply, textOf (bytes)) << i;
        }
        else
        {
            // The framework's text stops at the zero byte; the reply goes on past it.
            EXPECT_TRUE (reply.startsWith (textOf (bytes))) << i;
            EXPECT_GT (reply.length(), textOf (bytes).length()) << i;
        }
    }
    EXPECT_EQ (textOf (replies[0]), juce::String::fromUTF8 ("HTTP/1.1 200 OK\r\n\r\nGr\xc3\xbc\xc3\x9f" "e"));
    // The Windows-1252 reply decodes 0xe9 as U+00E9 and 0x80 as U+20AC.
    EXPECT_EQ (textOf (replies[1]), juce::String::fromUTF8 ("HTTP/1.1 200 OK\r\n\r\ncaf\xc3\xa9 \xe2\x82\xac"));
    EXPECT_EQ (textOf (replies[2]), "abc");
    EXPECT_EQ (textOf (replies[3]), "hi");
    EXPECT_EQ (textOf (replies[4]), "hi");
    EXPECT_EQ (textOf (replies[6]), "ab");

    // replyText turns each zero byte into U+FFFD and goes on past it.
    const auto zero = juce::String::charToString (0xfffd);
    EXPECT_EQ (KOV::TcpIp::replyText (replies[6].data(), replies[6].size()), "ab" + zero + "cd");
    // Each stretch is decoded on its own, so a lone 0xff and a lone 0xfe become U+00FF and U+00FE
    // around the zero's U+FFFD.
    EXPECT_EQ (KOV::TcpIp::replyText (replies[7].data(), replies[7].size()),
               juce::String::charToString (0xff) + zero + juce::String::charToString (0xfe));
}

// The quirks of the framework's decoding, kept by a decoder that gathers the text in one go.
TEST (ReplyText, KeepsTheFrameworksDecodingOfEveryStretchBetweenZeroBytes)
{
    const auto zero = juce::String::charToString (0xfffd);
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    struct Case { const char* what; std::string bytes; juce::String text; };
    // A byte-order mark is dropped only at the very start of the bytes; after a zero byte its
    // bytes are decoded as text, and UTF-16 marks after a zero fall back to Windows-1252. In the
    // last case the stretches are Windows-1252, then UTF-8, then a lone 0x80.
    const std::vector<Case> cases {
        { "zero first", std::string ("\0ab", 3), zero + "ab" },
        { "zero last", std::string ("ab\0", 3), "ab" + zero },
        { "zeros only", std::string (3, '\0'), zero + zero + zero },
        { "a byte-order mark after a zero is text", std::string ("a\0\xef\xbb\xbf" "b", 6), "a" + zero + utf8 ("\xef\xbb\xbf" "b") },
        { "UTF-16 marks after a zero are Windows-1252", std::string ("a\0\xff\xfe", 4),
          "a" + zero + juce::String::charToString (0xff) + juce::String::charToString (0xfe) },
        { "each stretch on its own", std::string ("caf\xe9\0Gr\xc3\xbc\xc3\x9f" "e\0\x80", 14),
          utf8 ("caf\xc3\xa9") + zero + utf8 ("Gr\xc3\xbc\xc3\x9f" "e") + zero + utf8 ("\xe2\x82\xac") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (KOV::TcpIp::replyText (c.bytes.data(), c.bytes.size()), c.text);
    }

    // Without a zero byte the text is the framework's own, sequences it reads oddly (an over-long zero, a
    // surrogate) included.
    for (const std::string bytes : { "a\xc0\x80" "b", "\xc0\x80" "ab", "\xed\xa0\x80", "\xef\xbb\xbf\xc0\x80" })
        EXPECT_EQ (KOV::TcpIp::replyText (bytes.data(), bytes.size()), textOf (bytes));

    // The largest replies, of bytes that each widen to two or three bytes of text: every character is there.
    const size_t largest = KOV::TcpIp::maxReplyBytes;
    // Each 0xe9 byte becomes a character that takes two bytes in UTF-8, and each zero becomes
    // U+FFFD, which takes three, so the text is larger than the reply bound in bytes and must
    // still be whole.
    const std::string latin (largest, '\xe9'), zeros (largest, '\0');
    EXPECT_EQ (KOV::TcpIp::replyText (latin.data(), latin.size()), juce::String::repeatedString (juce::String::charToString (0xe9), (int) largest));
    EXPECT_EQ (KOV::TcpIp::replyText (zeros.data(), zeros.size()), juce::String::repeatedString (zero, (int) largest));
    std::string alternating;
    // largest / 2 pairs make largest bytes, and each group of 4 bytes (e9 00 61 00) gives U+00E9,
    // U+FFFD, 'a', U+FFFD, so the expected text repeats that group largest / 4 times.
    for (size_t i = 0; i < largest / 2; ++i)
        alternating += i % 2 == 0 ? std::string ("\xe9\0", 2) : std::string ("a\0", 2);
    EXPECT_EQ (KOV::TcpIp::replyText (alternating.data(), alternating.size()),
               juce::String::repeatedString (juce::String::charToString (0xe9) + zero + "a" + zero, (int) largest / 4));
}

TEST (ReplyText, IsGivenUpOnceStopIsRaised)
{
    const std::string bytes (KOV::TcpIp::maxReplyBytes, '\xe9');
    KOV::StopSignal stop;
    // An unraised signal gives the same text as the overload without one.
    EXPECT_EQ (KOV::TcpIp::replyText (bytes.data(), bytes.size(), stop), KOV::TcpIp::replyText (bytes.data(), bytes.size()));
    stop.raise();
    EXPECT_EQ (KOV::TcpIp::replyText (bytes.data(), bytes.size(), stop), std::nullopt);
    // Once the signal is raised, even empty input gives nothing, so the signal is checked before
    // any byte is looked at.
    EXPECT_EQ (KOV::TcpIp::replyText ("", 0, stop), std::nullopt);
}

// Made by a pool job, an exchange ends as soon as the job is told to stop (its instance is going), wherever it
// waits: for the connection, for a unit that says nothing, or between the bytes of a trickle. Nothing is kept.
TEST_F (TcpIpTest, AnExchangeEndsAsSoonAsItsJobIsToldToStop)
{
    const auto holdUntilClosed = [] (int fd, bool trickle)
    {
        // The server holds the connection for at most 20 rounds of a 1 s poll. It returns as soon
        // as recv sees the client close (0) or fail, or, when trickling, as soon as a send fails.
        for (int i = 0; i < 20; ++i)
        {
            if (trickle && ! TestHttpServer::send (fd, "t"))
                return;
            pollfd in { fd, POLLIN, 0 };
            char byte;
            if (::poll (&in, 1, 1000) > 0 && ::recv (fd, &byte, 1, 0) <= 0)
                return;
        }
    };
    TestHttpServer silent ([&] (int fd, const std::string&) { holdUntilClosed (fd, false); });
    TestHttpServer trickling ([&] (int fd, const std::string&) { holdUntilClosed (fd, true); });
    // A port whose connections are never completed, for the case that stops the client while it is
    // still connecting.
    TcpTest::FullBacklogPort stuck;
    ASSERT_TRUE (stuck.isReady());

    struct Case { const char* what; int port; const TestHttpServer* server; int pauseMs; };
    for (const auto& c : { Case { "silent", silent.getPort(), &silent, 100 },
                           Case { "trickling", trickling.getPort(), &trickling, 1500 },
                           Case { "connecting", stuck.getPort(), nullptr, 300 } })
    {
        SCOPED_TRACE (c.what);
        auto tree = makeTree (c.port);
        KOV::TcpIp tcp ("MORVEX", tree);
        tcp.setLastReply ("kept");

        std::atomic<int> result { 0 };
        // A one-thread lane runs the exchange as a pool job, which is how the client is normally
        // run.
        KOV::WorkerPool::Lane lane (1);
        lane.addJob ([&] { result = (int) tcp.sendGetRequest ("/dinfo", loopback); });
        if (c.server != nullptr)
        {
            // Waiting until the server has the request puts the job past connecting and sending,
            // into the wait for the reply.
            ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return c.server->getRequests().size() == 1; }, 5000));
        }
        // Each pause moves the job partway into its wait, leaving the remainders given below.
        TestHttpServer::pause (c.pauseMs);

        // What is left of the waits under way: 1.9 s (silence), 6.5 s (trickle), 1.7 s (connect); under half of
        // the shortest tells them apart.
        EXPECT_TRUE (lane.removeAllJobs (true, 800));
        // With -1 the call waits without a limit, so the job has surely ended before result and
        // tcp are read or destroyed.
        lane.removeAllJobs (true, -1);
        // The stopped exchange returns its own code and leaves the earlier reply untouched.
        EXPECT_EQ (result.load(), (int) KOV::TcpIp::GetResult::stopped);
        EXPECT_EQ (tcp.getLastReply(), "kept");
    }
}

TEST_F (TcpIpTest, AnEndlessReplyIsCutAtItsBound)
{
    // A peer that never stops sending: the reply stops at the size bound, and the client keeps running.
    TestHttpServer server ([] (int fd, const std::string&)
    {
        // Up to 64 chunks of 64 KiB are sent; the loop ends early once a send fails after the
        // client closes.
        const std::string chunk (65536, 'z');
        for (int i = 0; i < 64 && TestHttpServer::send (fd, chunk); ++i) {}
    });
    auto tree = makeTree (server.getPort());
    KOV::TcpIp tcp ("MORVEX", tree);

    EXPECT_EQ (tcp.sendGetRequest ("/dinfo", loopback), KOV::TcpIp::GetResult::replied);
    // The reply is exactly maxReplyBytes characters long, every one 'z', so the client stopped
    // reading at the bound and still reports replied.
    EXPECT_EQ (tcp.getLastReply().length(), KOV::TcpIp::maxReplyBytes);
    EXPECT_TRUE (tcp.getLastReply().containsOnly ("z"));
}

TEST_F (TcpIpTest, ATrickledReplyIsCutAtItsTimeBound)
{
    TestHttpServer server ([] (int fd, const std::string&)
    {
        // One byte every 500 ms, up to 25 of them; each gap is shorter than the pause that ends a
        // reply, so only an overall time bound can end it.
        for (int i = 0; i < 25 && TestHttpServer::send (fd, "t"); ++i)
            TestHttpServer::pause (500);
    });
    auto tree = makeTree (server.getPort());
    KOV::TcpIp tcp ("MORVEX", tree);

    EXPECT_EQ (tcp.sendGetRequest ("/dinfo", loopback), KOV::TcpIp::GetResult::replied);
    const auto got = tcp.getLastReply();
    EXPECT_TRUE (got.containsOnly ("t"));
    // More than 2 bytes shows several trickled bytes were kept; fewer than 25 shows the reply was
    // cut before the server finished.
    EXPECT_GT (got.length(), 2);
    EXPECT_LT (got.length(), 25);
}

TEST_F (TcpIpTest, FailuresGiveTheirCodesAndKeepTheLastReply)
{
    TestHttpServer server ([] (int fd, const std::string&) { TestHttpServer::send (fd, "never asked"); });
    auto tree = makeTree (server.getPort());
    KOV::TcpIp tcp ("MORVEX", tree);
    tcp.setLastReply ("kept");

    // An empty page fails before any connection is made, and each of the two calls writes one log
    // line with code 202.
    EXPECT_EQ (tcp.sendGetRequest ("", loopback), KOV::TcpIp::GetResult::noPageOrHost);
    EXPECT_EQ (tcp.getPage ("", loopback), std::nullopt);
    EXPECT_EQ (logText(), "202:::No webpage specified:::kov_tcp_ip/TcpIp.cpp:::199:::\r\n"
                          "202:::No webpage specified:::kov_tcp_ip/TcpIp.cpp:::135:::\r\n");

    // An empty host fails the same way, but the log size check below shows it writes no line.
    EXPECT_EQ (tcp.sendGetRequest ("/info", ""), KOV::TcpIp::GetResult::noPageOrHost);
    EXPECT_EQ (tcp.getPage ("/info", ""), std::nullopt);
    EXPECT_EQ (tcp.getLastReply(), "kept");
    // None of the failing calls so far opened a connection to the server.
    EXPECT_EQ (server.getConnectionCount(), 0);

    // A port with nothing listening refuses the connection: the request gives noConnection,
    // getPage gives nothing, the probe reports closed, and the last reply stays.
    auto refusedTree = makeTree (TcpTest::closedPort());
    KOV::TcpIp refused ("MORVEX", refusedTree);
    refused.setLastReply ("kept");
    EXPECT_EQ (refused.sendGetRequest ("/info", loopback), KOV::TcpIp::GetResult::noConnection);
    EXPECT_EQ (refused.getPage ("/dinfo", loopback), std::nullopt);
    EXPECT_EQ (refused.probePort (loopback), KOV::TcpIp::PortProbe::closed);
    EXPECT_EQ (refused.getLastReply(), "kept");

    // Each log line is 60 bytes: 3 for the code, 20 for the message, 20 for the file, 3 for the
    // source position, 12 for the four separators and 2 for CRLF. So 120 bytes means only the two
    // empty-page lines were written.
    EXPECT_EQ (logText().size(), 2u * 60u); // no further lines
}

TEST_F (TcpIpTest, AConnectionThatIsNeverCompletedTimesOut)
{
    TcpTest::FullBacklogPort port;
    ASSERT_TRUE (port.isReady());
    auto tree = makeTree (port.getPort());
    KOV::TcpIp tcp ("MORVEX", tree);

    auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (tcp.sendGetRequest ("/info", loopback), KOV::TcpIp::GetResult::noConnection);
    // The lower bounds leave room for timer granularity while showing that the wait was not cut
    // short.
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 1500u); // the 2 s connect wait, not given up early

    started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (tcp.probePort (loopback), KOV::TcpIp::PortProbe::closed);
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 4000u); // the 5 s probe wait
}

TEST_F (TcpIpTest, ProbeFindsListeningPortsOnly)
{
    // A server with no handler accepts connections and sends nothing, which is enough for a probe.
    TestHttpServer server (nullptr);
    auto tree = makeTree (server.getPort());
    KOV::TcpIp tcp ("MORVEX", tree);

    EXPECT_EQ (tcp.probePort (loopback), KOV::TcpIp::PortProbe::open);
    EXPECT_EQ (tcp.probePort ("127.0.0.2"), KOV::TcpIp::PortProbe::closed);  // server is bound to 127.0.0.1 only
    EXPECT_EQ (tcp.probePort ("not an address"), KOV::TcpIp::PortProbe::closed);
    EXPECT_EQ (tcp.probePort ("255.255.255.255"), KOV::TcpIp::PortProbe::closed);
    // No route to it in the test network: the connect fails at once, and the socket then looks writable.
    EXPECT_EQ (tcp.probePort ("10.77.250.1"), KOV::TcpIp::PortProbe::closed);

    // An empty address probes DEVICE_IP as it is now.
    EXPECT_EQ (tcp.probePort (""), KOV::TcpIp::PortProbe::closed);
    tree.setProperty (StateIds::DEVICE_IP, loopback, nullptr);
    EXPECT_EQ (tcp.probePort (""), KOV::TcpIp::PortProbe::open);
    tree.setProperty (StateIds::DEVICE_IP, "127.0.0.3", nullptr);
    EXPECT_EQ (tcp.probePort (""), KOV::TcpIp::PortProbe::closed);

    // The probe makes no exchange: nothing is sent on its connection.
    TestHttpServer::pause (200);
    for (const auto& r : server.getRequests())
        EXPECT_TRUE (r.empty());
}

TEST_F (TcpIpTest, WithoutHttpPortEverythingGoesToPort80AndTheFirstPortStays)
{
    TestHttpServer server ([] (int fd, const std::string&) { TestHttpServer::send (fd, "on 80"); }, 80);
    // Binding port 80 needs a privilege the test may not have, so the test is skipped rather than
    // failed.
    if (! server.isListening())
        GTEST_SKIP() << "port 80 cannot be bound here";
    TestHttpServer other ([] (int fd, const std::string&) { TestHttpServer::send (fd, "elsewhere"); });

    auto tree = makeTree (0);
    KOV::TcpIp tcp ("MORVEX", tree);
    // HTTP_PORT is written only after the client is built, and the checks show it is not taken up:
    // the page and the probe both go to port 80 and the other server sees no connection.
    tree.setProperty (StateIds::HTTP_PORT, other.getPort(), nullptr);

    EXPECT_EQ (tcp.getPage ("/info", loopback), "on 80");
    EXPECT_EQ (tcp.probePort (loopback), KOV::TcpIp::PortProbe::open);
    EXPECT_EQ (other.getConnectionCount(), 0);
}

TEST_F (TcpIpTest, OverlappingExchangesEachReadTheirOwnReply)
{
    TestHttpServer server ([] (int fd, const std::string& request)
    {
        // A request starting with "GET /slow" is answered after 400 ms, and any other request at
        // once.
        if (request.rfind ("GET /slow", 0) == 0)
        {
            TestHttpServer::pause (400);
            TestHttpServer::send (fd, "slow reply");
        }
        else
        {
            TestHttpServer::send (fd, "fast reply");
        }
    });
    auto tree = makeTree (server.getPort());
    KOV::TcpIp tcp ("MORVEX", tree);

    for (int round = 0; round < 3; ++round)
    {
        juce::String slowSeen;
        std::thread slow ([&]
        {
            if (tcp.sendGetRequest ("/slow", loopback) == KOV::TcpIp::GetResult::replied)
                slowSeen = tcp.getLastReply();
        });
        // The fast exchange starts 100 ms into the slow one, so the two overlap and the fast one
        // ends first.
        TestHttpServer::pause (100);
        ASSERT_EQ (tcp.sendGetRequest ("/fast", loopback), KOV::TcpIp::GetResult::replied);
        slow.join(); // the slow exchange has ended after ours
        // On this thread getLastReply gives the fast reply even though the slow exchange ended
        // later, and the slow thread saw its own reply.
        EXPECT_EQ (tcp.getLastReply(), "fast reply");
        EXPECT_EQ (slowSeen, "slow reply");
    }
}

TEST_F (TcpIpTest, MirrorsTheDeviceAddressIntoTheTree)
{
    auto tree = makeTree (80);
    KOV::TcpIp tcp ("MORVEX", tree);

    // On the message thread the copy is made at once, within the same write.
    tree.setProperty (StateIds::DEVICE_IP, "10.77.0.5", nullptr);
    EXPECT_EQ (tree[StateIds::SLAVE_CONNECTED_IP].toString(), "10.77.0.5");

    // A DEVICE_IP written on another node copies the root's address.
    juce::ValueTree list { StateIds::DEVICE_IP_LIST };
    juce::ValueTree entry { StateIds::DEVICE_IP };
    list.appendChild (entry, nullptr);
    tree.appendChild (list, nullptr);
    // The mirrored value is cleared first, so the check below shows that a fresh copy was made.
    tree.setProperty (StateIds::SLAVE_CONNECTED_IP, "", nullptr);
    entry.setProperty (StateIds::DEVICE_IP, "10.77.0.99", nullptr);
    // A DEVICE_IP written on a child node triggers the copy, but the value copied is the root's,
    // not the child's.
    EXPECT_EQ (tree[StateIds::SLAVE_CONNECTED_IP].toString(), "10.77.0.5");

    tree.setProperty (StateIds::TCP_QUIT, true, nullptr);
    // Setting TCP_QUIT sets TCP_EXIT on the same tree.
    EXPECT_TRUE ((bool) tree[StateIds::TCP_EXIT]);

    // From another thread the write is handed to the message thread, and the latest call wins.
    std::thread pool ([&] { tcp.setConnectedIp ("10.77.0.7"); });
    pool.join();
    // The write from another thread lands only after the message loop runs, hence the wait with a
    // bound.
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return tree[StateIds::SLAVE_CONNECTED_IP].toString() == "10.77.0.7"; }, 5000));

    std::thread late ([&] { tcp.setConnectedIp ("10.77.0.8"); });
    late.join();
    // The other thread's write was handed to the message thread, while this one is made at once.
    // After pumping, the newer value stays, so the older handed-over write does not overwrite it.
    tcp.setConnectedIp ("10.77.0.9");
    TestSupport::pumpMessages (100);
    EXPECT_EQ (tree[StateIds::SLAVE_CONNECTED_IP].toString(), "10.77.0.9");
}

TEST_F (TcpIpTest, FollowsARedirectedTree)
{
    TestHttpServer server (nullptr);
    auto tree = makeTree (server.getPort());
    KOV::TcpIp tcp ("MORVEX", tree);
    tree.setProperty (StateIds::DEVICE_IP, "127.0.0.9", nullptr);

    auto loaded = makeTree (1);
    loaded.setProperty (StateIds::DEVICE_IP, loopback, nullptr);
    // Assigning to tree redirects the variable the client was built on; the client then reads the
    // loaded tree.
    tree = loaded;

    // The address now comes from the loaded tree, while the port stays the one the client took
    // from the first tree; the loaded tree's port 1 is not used.
    EXPECT_EQ (tcp.probePort (""), KOV::TcpIp::PortProbe::open); // the new tree's address, the first tree's port
    tree.setProperty (StateIds::DEVICE_IP, "10.77.0.3", nullptr);
    // The mirroring follows the redirect: a write through tree is copied into the loaded tree.
    EXPECT_EQ (loaded[StateIds::SLAVE_CONNECTED_IP].toString(), "10.77.0.3");
}

TEST_F (TcpIpTest, APeerResetDoesNotRaiseSigpipe)
{
    TestHttpServer server ([] (int fd, const std::string&)
    {
        // Lingering on with a time of zero makes the server's close reset the connection instead
        // of closing it in order.
        const linger reset { 1, 0 };
        ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &reset, sizeof (reset));
    });

    juce::StreamingSocket socket;
    ASSERT_TRUE (socket.connect (loopback, server.getPort(), 2000));
    const std::string request = head ("/x");
    ASSERT_EQ (socket.write (request.data(), (int) request.size()), (int) request.size());

    pollfd pfd { socket.getRawSocketHandle(), POLLIN, 0 };
    // Waiting until the socket is readable ensures the reset has arrived before recv is called.
    ASSERT_EQ (::poll (&pfd, 1, 5000), 1);
    char c;
    EXPECT_LT (::recv (socket.getRawSocketHandle(), &c, 1, 0), 0); // reset

    // Sending on the reset socket fails with a negative result instead of raising SIGPIPE, whose
    // default action would end the test process; the second send shows this holds on repeat too.
    EXPECT_LT (Platform::sendWithoutSignal (socket.getRawSocketHandle(), "more", 4), 0);
    EXPECT_LT (Platform::sendWithoutSignal (socket.getRawSocketHandle(), "more", 4), 0);
}

TEST_F (TcpIpTest, TheProcessorBuildsItsClientOnItsTree)
{
    KOV::PluginProcessor processor;
    auto root = processor.apvts.state;
    // A fresh processor has no non-empty SLAVE_CONNECTED_IP.
    EXPECT_FALSE (root.hasProperty (StateIds::SLAVE_CONNECTED_IP) && root[StateIds::SLAVE_CONNECTED_IP].toString().isNotEmpty());

    root.setProperty (StateIds::DEVICE_IP, "10.77.0.20", nullptr);
    // The processor's own client is listening on its state tree, so the DEVICE_IP write is copied
    // at once on the message thread.
    EXPECT_EQ (root[StateIds::SLAVE_CONNECTED_IP].toString(), "10.77.0.20");
}
