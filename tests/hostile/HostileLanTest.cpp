#include "support/TemporaryFolder.h"
#include "core/DeviceConnection.h"
#include "core/PresetManager.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "network/UdpStreamHub.h"
#include "support/JuceTestEnvironment.h"
#include "support/LoopbackPeer.h"
#include "support/NetworkObjectTree.h"
#include "support/StuckTcpPort.h"
#include "support/TestHttpServer.h"
#include "platform/WorkerPool.h"

#include <kov_broadcast/kov_broadcast.h>
#include <kov_device_finder/kov_device_finder.h>
#include <kov_tcp_ip/kov_tcp_ip.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace KOV
{
struct PluginProcessorTestAccess
{
    static DeviceList listen (PluginProcessor& p, int timeoutMs) { return p.listenForDevices (timeoutMs); }
    static void stop (PluginProcessor& p) { p.connection->beginShutdown(); }
    // As after the editor was first made and the first timer tick: a device target now starts a reconnection.
    static void allowConnecting (PluginProcessor& p)
    {
        p.connection->setEditorCreated();
        p.connection->setReadyToConnect();
    }
    static constexpr size_t maxSenders = DeviceConnection::maxListenSenders;
};
} // namespace KOV

namespace
{
using Access = KOV::PluginProcessorTestAccess;

std::string page (const std::string& body, size_t totalLength = 250)
{
    std::string text = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + body;
    if (text.size() < totalLength)
        text.append (totalLength - text.size(), '.');
    return text;
}

using LoopbackPeer::address;

// HTTP on every local address of one port: the unit at `genuine` answers "/dinfo" at once; every other
// address accepts and then says nothing, so that each question to it waits out the whole read wait.
class AnsweringOrSilentUnits
{
public:
    AnsweringOrSilentUnits (int portToUse, std::string genuineIp, std::string reply)
        : port (portToUse), genuine (std::move (genuineIp)), answer (std::move (reply))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
        auto any = address ("0.0.0.0", port);
        ok = ::bind (listener, (sockaddr*) &any, sizeof (any)) == 0 && ::listen (listener, 64) == 0;
        if (ok)
            acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~AnsweringOrSilentUnits()
    {
        stopping = true;
        if (acceptor.joinable())
            acceptor.join();
        for (int fd : held)
            ::close (fd);
        ::close (listener);
    }

    // Local addresses asked, in order.
    std::vector<std::string> asked() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return addresses;
    }

    bool ok = false;

private:
    void acceptLoop()
    {
        while (! stopping)
        {
            pollfd pfd { listener, POLLIN, 0 };
            if (::poll (&pfd, 1, 50) <= 0)
                continue;
            const int fd = ::accept (listener, nullptr, nullptr);
            if (fd < 0)
                continue;

            sockaddr_in local {};
            socklen_t length = sizeof (local);
            ::getsockname (fd, (sockaddr*) &local, &length);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop (AF_INET, &local.sin_addr, text, sizeof (text));
            {
                const std::lock_guard<std::mutex> l (lock);
                addresses.push_back (text);
            }

            if (genuine == text)
            {
                // Read the request first: closing on unread data would reset the connection under the reply.
                std::string request;
                char buffer[512];
                while (request.find ("\r\n\r\n") == std::string::npos)
                {
                    pollfd in { fd, POLLIN, 0 };
                    if (::poll (&in, 1, 1000) <= 0)
                        break;
                    const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
                    if (n <= 0)
                        break;
                    request.append (buffer, (size_t) n);
                }
                TcpTest::TestHttpServer::send (fd, answer);
                ::close (fd);
            }
            else
            {
                held.push_back (fd);
            }
        }
    }

    const int port;
    const std::string genuine, answer;
    int listener = -1;
    std::atomic<bool> stopping { false };
    std::vector<int> held;
    mutable std::mutex lock;
    std::vector<std::string> addresses;
    std::thread acceptor;
};

// Whether someone has bound UDP port (our own bind, without address reuse, is refused then).
bool udpPortTaken (int port)
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    auto any = address ("0.0.0.0", port);
    const bool taken = ::bind (fd, (sockaddr*) &any, sizeof (any)) != 0;
    ::close (fd);
    return taken;
}

// One "hello" to 127.0.0.1:port from each source address, in order.
void announceFrom (const std::vector<std::string>& sources, int port)
{
    const auto to = address ("127.0.0.1", port);
    for (const auto& source : sources)
    {
        const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
        auto from = address (source, 0);
        if (::bind (fd, (sockaddr*) &from, sizeof (from)) == 0)
            ::sendto (fd, "hello", 5, 0, (const sockaddr*) &to, sizeof (to));
        ::close (fd);
    }
}

struct FinderRig
{
    explicit FinderRig (int httpPort)
        : state (TestSupport::makeTree (httpPort)),
          broadcast ("MORVEX", state),
          tcp ("MORVEX", state),
          finder (&tcp, &broadcast, state)
    {
    }

    juce::ValueTree state;
    KOV::Broadcast broadcast;
    KOV::TcpIp tcp;
    KOV::DeviceFinder finder;
};

class LogFolder
{
public:
    LogFolder()
    {
        base = TestSupport::makeTemporaryFolder ("morvex-hostile").value();
        ::setenv ("XDG_DATA_HOME", base.getFullPathName().toRawUTF8(), 1);
    }
    ~LogFolder()
    {
        ::unsetenv ("XDG_DATA_HOME");
        base.deleteRecursively();
    }
    juce::MemoryBlock bytes() const
    {
        juce::MemoryBlock all;
        for (const auto& f : base.getChildFile ("Kovarin Audio/MORVEX").findChildFiles (juce::File::findFiles, false, "*.txt"))
        {
            juce::MemoryBlock one;
            f.loadFileAsData (one);
            all.append (one.getData(), one.getSize());
        }
        return all;
    }

private:
    juce::File base;
};
} // namespace

// 240 addresses announcing themselves while no unit answers discovery kept an instance from asking
// anything for minutes: each sender was asked in turn, with its whole wait, under the discovery lock.
TEST (HostileLan, AnnouncementFloodIsBoundedInCountAndTime)
{
    constexpr int httpPort = 18191;
    const std::string genuine = "127.0.0.3";
    AnsweringOrSilentUnits units (httpPort, genuine, page ("MORVEX SNR: \"A1B2C3D4E5\"\n"));
    ASSERT_TRUE (units.ok);

    std::vector<std::string> sources;
    for (int i = 2; i < 242; ++i)
        sources.push_back ("127.0.0." + std::to_string (i));

    LogFolder logs;
    ::setenv ("KOV_DEVICE_HTTP_PORT", std::to_string (httpPort).c_str(), 1);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    auto processor = std::make_unique<KOV::PluginProcessor>();
    ::unsetenv ("KOV_DEVICE_HTTP_PORT");

    const auto started = std::chrono::steady_clock::now();
    auto listening = std::async (std::launch::async, [&] { return Access::listen (*processor, 1500); });

    for (int i = 0; i < 100 && ! udpPortTaken (KOV::DeviceConnection::passiveListenPort); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    announceFrom (sources, KOV::DeviceConnection::passiveListenPort);
    announceFrom (sources, KOV::DeviceConnection::passiveListenPort);

    // Unbounded, this took 240 read waits of 2 s: give up long before and let the job go. The bound is the
    // listen, the time for asking, one read wait under way, and slack for a loaded machine.
    constexpr int boundMs = 1500 + 5000 + 2000 + 3000;
    const bool finished = listening.wait_for (std::chrono::milliseconds (boundMs + 5000)) == std::future_status::ready;
    if (! finished)
        Access::stop (*processor);
    const auto list = listening.get();
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();

    EXPECT_TRUE (finished);
    EXPECT_LT (tookMs, boundMs);

    // Senders are asked in the order they were heard, and only the first few of them.
    const auto asked = units.asked();
    EXPECT_LE (asked.size(), Access::maxSenders);
    ASSERT_GE (asked.size(), 2u);
    EXPECT_EQ (asked[0], sources[0]);
    EXPECT_EQ (asked[1], genuine);

    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].first, juce::String (genuine));
    EXPECT_EQ (list[0].second, "A1B2C3D4E5");

    processor.reset();
}

// "/info" reports a port the stream cannot use, or one of discovery's: refused, nothing published. The passive
// listen's port is a stream port like any other.
TEST (HostileLan, StreamPortsOutsideTheRangeOrDiscoverysOwnAreRefused)
{
    auto answer = std::make_shared<TcpTest::SharedReply>();
    TcpTest::TestHttpServer server ([answer] (int fd, const std::string&) { TcpTest::TestHttpServer::send (fd, answer->get()); });
    ASSERT_TRUE (server.isListening());
    FinderRig rig (server.getPort());

    struct Case { const char* what; std::string port; int result; };
    const std::vector<Case> cases {
        { "above the range", "65536", -1 },
        { "20 digits through a 5-character window", "99999999999999999999", -1 },
        { "6 digits whose first 5 fit", "123456", -1 },
        { "negative", "-5", -1 },
        { "discovery's port", "4029", -1 },
        { "discovery's sending port", "4028", -1 },
        { "the passive listen's port", "50004", 50004 },
        { "highest", "65535", 65535 },
        { "lowest", "1", 1 },
        { "a usual one", "50014", 50014 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.state.setProperty (StateIds::DEVICE_PORT, 777, nullptr);
        answer->set (page ("{\"name\": \"MORVEX\", \"port\": " + c.port + ", \"v\": 1}", 0));
        EXPECT_EQ (rig.finder.queryDevicePort ("127.0.0.1").value_or (-1), c.result);
        EXPECT_EQ ((int) rig.state[StateIds::DEVICE_PORT], c.result > 0 ? c.result : 777);
    }
}

// A zero byte in a reply does not end it: the page after it still counts, with its full length.
TEST (HostileLan, AReplyIsReadPastAZeroByte)
{
    auto answer = std::make_shared<TcpTest::SharedReply>();
    TcpTest::TestHttpServer server ([answer] (int fd, const std::string&) { TcpTest::TestHttpServer::send (fd, answer->get()); });
    ASSERT_TRUE (server.isListening());
    FinderRig rig (server.getPort());
    LogFolder logs;

    answer->set (page (std::string ("x\0y", 3) + " MORVEX SNR: \"A1B2C3D4E5\"\n"));
    EXPECT_EQ (rig.finder.GetSerialFromDevice ("127.0.0.1"), juce::String ("A1B2C3D4E5"));

    answer->set (page (std::string ("\0", 1) + "{\"port\": 50014}", 0));
    EXPECT_EQ (rig.finder.queryDevicePort ("127.0.0.1"), 50014);

    // Bytes that are not UTF-8 are read one character each, and a length check counts them all.
    answer->set (page ("\xff\xfe MORVEX SNR: \"A1B2C3D4E5\"\n", 200));
    EXPECT_EQ (rig.finder.GetSerialFromDevice ("127.0.0.1"), juce::String ("A1B2C3D4E5"));
}

// A short "/dinfo" page goes into the log whole: its text must stay inside its own record.
TEST (HostileLan, AShortDinfoPageCannotWriteIntoTheLog)
{
    auto answer = std::make_shared<TcpTest::SharedReply>();
    TcpTest::TestHttpServer server ([answer] (int fd, const std::string&) { TcpTest::TestHttpServer::send (fd, answer->get()); });
    ASSERT_TRUE (server.isListening());
    FinderRig rig (server.getPort());
    LogFolder logs;

    answer->set ("HTTP/1.1 200 OK\r\n\r\nx\r\n0:::forged:::kov_x/F.cpp:::1:::\r\n\x1b]0;owned\x07\x1b[2J::");
    EXPECT_EQ (rig.finder.GetSerialFromDevice ("127.0.0.1"), std::nullopt);

    const auto bytes = logs.bytes();
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    ASSERT_GE (text.size(), 2u);

    // One record: one line end, at the end; no control byte but that CR LF; exactly the record's separators.
    EXPECT_EQ (text.find ("\r\n"), text.size() - 2) << text;
    for (size_t i = 0; i + 2 < text.size(); ++i)
        EXPECT_GE ((unsigned char) text[i], 0x20) << "control byte at " << i << ": " << text;
    int separators = 0;
    for (auto at = text.find (":::"); at != std::string::npos; at = text.find (":::", at + 3))
        ++separators;
    EXPECT_EQ (separators, 4) << text;
    EXPECT_EQ (text.rfind ("101:::Error in GetSerialFromDevice, length is ", 0), 0u) << text;
}

//==============================================================================
// A unit that holds its reply back must not hold the host's thread when an instance is destroyed.

namespace
{
// A unit on 127.0.0.1 that takes the connection and the request, then says nothing, or trickles its page one
// byte a second. It counts the connections the instance still holds open.
class WithholdingUnit
{
public:
    enum class Manner { silent, trickling };

    explicit WithholdingUnit (Manner m) : manner (m) {}

    int getPort() const { return server.getPort(); }
    size_t requestsSeen() const { return server.getRequests().size(); }
    int connectionsOpen() const { return open.load(); }

private:
    void hold (int fd)
    {
        ++open;
        const auto reply = page ("MORVEX SNR: \"A1B2C3D4E5\"\n");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        for (size_t sent = 0; std::chrono::steady_clock::now() < until;)
        {
            if (manner == Manner::trickling && sent < reply.size() && ! TcpTest::TestHttpServer::send (fd, reply.substr (sent++, 1)))
                break;
            // The instance closing its end reads as the end of the stream.
            pollfd in { fd, POLLIN, 0 };
            char byte;
            if (::poll (&in, 1, 1000) > 0 && ::recv (fd, &byte, 1, 0) <= 0)
                break;
        }
        --open;
    }

    const Manner manner;
    std::atomic<int> open { 0 };
    TcpTest::TestHttpServer server { [this] (int fd, const std::string&) { hold (fd); } };
};

using Clock = std::chrono::steady_clock;

bool waitUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! predicate())
    {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

std::unique_ptr<KOV::PluginProcessor> instanceForPort (int httpPort)
{
    ::setenv ("KOV_DEVICE_HTTP_PORT", std::to_string (httpPort).c_str(), 1);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    auto processor = std::make_unique<KOV::PluginProcessor>();
    ::unsetenv ("KOV_DEVICE_HTTP_PORT");
    return processor;
}

// Reconnection asks the device in the state for its serial ("/dinfo") on the instance's pool.
void startReconnection (KOV::PluginProcessor& processor)
{
    Access::allowConnecting (processor);
    auto root = processor.apvts.state;
    root.setProperty (StateIds::SERIAL, "A1B2C3D4E5", nullptr);
    root.setProperty (StateIds::DEVICE_IP, "127.0.0.1", nullptr);
}

// The stream flag's change has the device's HTTP port probed on the pool.
void startReachabilityCheck (KOV::PluginProcessor& processor)
{
    auto root = processor.apvts.state;
    root.setProperty (StateIds::DEVICE_IP, "127.0.0.1", nullptr);
    root.setProperty (StateIds::UDP_CONNECTED, true, nullptr);
}

std::chrono::milliseconds timeToDestroy (std::unique_ptr<KOV::PluginProcessor>& processor)
{
    const auto before = Clock::now();
    processor.reset();
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - before);
}
} // namespace

// Seen: a unit trickling its reply held the host's main thread 4 to 6 s while it destroyed the instance; by
// reading, a silent unit held it up to 2 s, and a connect that never completes up to 2 s too.
TEST (HostileLan, DestroyingAnInstanceDoesNotWaitForItsUnit)
{
    // Asked for: 0.5 s. Bounded higher for a loaded machine, and under half of what is left of the waits the
    // faults waited out (1.9 s for the silent unit, 6.5 s for the trickle, 1.7 s for the connect, 4.7 s for the
    // probe).
    constexpr auto bound = std::chrono::milliseconds (800);
    const auto pool = KOV::WorkerPool::getShared();

    for (const auto manner : { WithholdingUnit::Manner::silent, WithholdingUnit::Manner::trickling })
    {
        const bool trickling = manner == WithholdingUnit::Manner::trickling;
        SCOPED_TRACE (trickling ? "a unit trickling its reply" : "a unit that never answers");
        WithholdingUnit unit (manner);
        auto processor = instanceForPort (unit.getPort());
        startReconnection (*processor);

        ASSERT_TRUE (waitUntil ([&] { return unit.requestsSeen() == 1 && unit.connectionsOpen() == 1; }, 10000));
        // Well inside the exchange: the read wait has begun, and a trickle has sent some bytes.
        std::this_thread::sleep_for (std::chrono::milliseconds (trickling ? 1500 : 100));

        EXPECT_LT (timeToDestroy (processor).count(), bound.count());
        EXPECT_EQ (pool->getNumFreeThreads(), pool->getNumThreads()) << "a job is still running";
        // The instance has let go of the connection: nothing of it is left talking to the unit.
        EXPECT_TRUE (waitUntil ([&] { return unit.connectionsOpen() == 0; }, 3000));
    }

    struct Case { const char* what; void (*start) (KOV::PluginProcessor&); };
    for (const auto& c : { Case { "a connect that never completes", startReconnection },
                           Case { "a probe that never completes", startReachabilityCheck } })
    {
        SCOPED_TRACE (c.what);
        const auto port = TcpTest::closedPort();
        TestSupport::StuckTcpPort stuck ("127.0.0.1", port);
        ASSERT_TRUE (stuck.ok);
        std::this_thread::sleep_for (std::chrono::milliseconds (300)); // the filler connects land

        auto processor = instanceForPort (port);
        c.start (*processor);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        ASSERT_LT (pool->getNumFreeThreads(), pool->getNumThreads()) << "no job is waiting on the port";

        EXPECT_LT (timeToDestroy (processor).count(), bound.count());
        EXPECT_EQ (pool->getNumFreeThreads(), pool->getNumThreads()) << "a job is still running";
    }
}

//==============================================================================
// Bytes from hosts, files and datagrams that the framework's readers cannot take: such input is refused whole
// (found by fuzzing).
class HostileInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        processor = std::make_unique<KOV::PluginProcessor>();
        set ("1", 42.0f);
    }

    void set (const juce::String& id, float plain)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float value (const juce::String& id) const { return processor->apvts.getRawParameterValue (id)->load(); }

    static std::string stateXml (const std::string& badBytes)
    {
        return "<MORVEX SERIAL=\"\"><PARAM id=\"1\" value=\"200\"/><PARAM id=\"2\" value=\"7" + badBytes + "\"/></MORVEX>";
    }

    // Not UTF-8 (the reader steps past the end); a processing instruction inside an element with text after
    // it (the reader loops for good).
    static std::vector<std::string> badTexts()
    {
        return { stateXml ("\xff\xfe\xfd"),
                 "<?xml version=\"1.0\"?><MORVEX SERIAL=\"\"><PARAM id=\"1\" value=\"200\"/><?x?>text</MORVEX>" };
    }

    std::unique_ptr<KOV::PluginProcessor> processor;
};

TEST_F (HostileInput, AHostStateTheXmlReaderCannotTakeIsRefused)
{
    const auto block = [] (const std::string& xml)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.size() + 1);
        out.write (xml.data(), xml.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    for (const auto& text : badTexts())
    {
        const auto bad = block (text);
        processor->setStateInformation (bad.getData(), (int) bad.getSize());
        EXPECT_EQ (value ("1"), 42.0f);
    }

    const auto good = block (stateXml ("\xc3\xa4"));
    processor->setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_EQ (value ("1"), 200.0f);
}

// Found by fuzzing: "nan" reached the parameter as it is.
TEST_F (HostileInput, AHostStateValueThatIsNoNumberLeavesTheParameterAlone)
{
    for (const char* text : { "nan", "inf", "-inf", "1e39" })
    {
        SCOPED_TRACE (text);
        const auto xml = juce::String ("<MORVEX SERIAL=\"\"><PARAM id=\"1\" value=\"") + text + "\"/></MORVEX>";
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        processor->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (value ("1"), 42.0f);
    }
}

TEST_F (HostileInput, APresetFileTheXmlReaderCannotTakeIsRefused)
{
    auto& presets = *processor->presetManager;
    const auto file = presets.getPresetFile ("from-somewhere");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());

    for (const auto& bad : badTexts())
    {
        ASSERT_TRUE (file.replaceWithData (bad.data(), bad.size()));
        presets.loadPreset ("from-somewhere");
        EXPECT_EQ (value ("1"), 42.0f);
    }

    const auto good = stateXml ("\xc3\xa4");
    ASSERT_TRUE (file.replaceWithData (good.data(), good.size()));
    presets.loadPreset ("from-somewhere");
    EXPECT_EQ (value ("1"), 200.0f);
    file.deleteFile();
}

TEST (HostileDatagram, TextIsReadUpToTheFirstZeroByteAsLatin1)
{
    struct Case { const char* what; std::string bytes; juce::String text; };
    const std::vector<Case> cases {
        { "empty", "", {} },
        { "zero first", std::string ("\0ab", 3), {} },
        { "cut at zero", std::string ("ab\0cd", 5), "ab" },
        { "Latin-1", "\xe9x", juce::String::charToString (0xe9) + "x" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Exactly the datagram's bytes, nothing after them to lean on.
        std::vector<char> exact (c.bytes.begin(), c.bytes.end());
        EXPECT_EQ (KOV::UdpStreamHub::textFromDatagram (exact.data(), (int) exact.size()), c.text);
    }
}
