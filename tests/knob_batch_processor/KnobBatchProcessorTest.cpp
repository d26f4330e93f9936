#include "DeviceSimulator.h"
#include "network/KnobBatchProcessor.h"
#include "platform/WorkerPool.h"
#include "support/JuceTestEnvironment.h"

#include <atomic>
#include <condition_variable>
#include <limits>
#include <locale>
#include <mutex>
#include <thread>

using TestSupport::pumpMessages;
using TestSupport::runMessageLoopUntil;

namespace
{
constexpr int waitMs = 5000; // generous: a loaded CI machine may be slow to schedule the pool

DeviceSim::Config simOn (const std::string& address)
{
    DeviceSim::Config c;
    c.bindAddress = address;
    c.httpPort = 0;
    c.discoveryPort = 0;       // these tests only need HTTP
    c.listenForBroadcasts = false;
    c.streamIntervalMs = 1000;
    return c;
}

std::vector<std::string> knobPaths (const DeviceSim::DeviceSimulator& sim)
{
    std::vector<std::string> paths;
    for (const auto& r : sim.requests())
        paths.push_back (r.path);
    return paths;
}

class KnobBatchProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (sim.start()) << sim.lastError();
        port = sim.httpPort();
    }

    // Everything queued before this call goes out in one tick; wait for it and for any stray extra request.
    std::vector<std::string> sentPaths (size_t expected)
    {
        EXPECT_TRUE (runMessageLoopUntil ([&] { return sim.requestCount() >= expected; }, waitMs));
        pumpMessages (100);
        return knobPaths (sim);
    }

    DeviceSim::DeviceSimulator sim { simOn ("127.0.0.2") };
    const juce::String ip { "127.0.0.2" };
    int port = 0;
    std::unique_ptr<KnobBatchProcessor> sender = std::make_unique<KnobBatchProcessor>();
};
} // namespace

TEST_F (KnobBatchProcessorTest, ChangesWithinOneTickGoOutAsOneRequestWithTheLastValue)
{
    sender->setKnob ("1", 0.5f, ip, port);
    sender->setKnob ("1", 2.0f, ip, port);
    sender->setKnob ("3", 64.0f, ip, port);

    EXPECT_EQ (sentPaths (1), std::vector<std::string> { "/knob?1/2/3/64" });
    EXPECT_EQ (sim.control (1), 2.0);
    EXPECT_EQ (sim.control (3), 64.0);
}

TEST_F (KnobBatchProcessorTest, AValueThatIsNoNumberIsNeverSent)
{
    sender->setKnob ("1", 40.0f, ip, port);
    sender->setKnob ("1", std::numeric_limits<float>::quiet_NaN(), ip, port);
    sender->setKnob ("2", std::numeric_limits<float>::infinity(), ip, port);
    sender->setKnob ("4", -std::numeric_limits<float>::infinity(), ip, port);
    sender->setKnob ("3", 64.0f, ip, port);

    EXPECT_EQ (sentPaths (1), std::vector<std::string> { "/knob?1/40/3/64" });

    // Nothing but such values: nothing goes out.
    sim.clearRequests();
    sender->setKnob ("2", std::numeric_limits<float>::quiet_NaN(), ip, port);
    pumpMessages (100);
    EXPECT_TRUE (knobPaths (sim).empty());
}

TEST_F (KnobBatchProcessorTest, LaterTicksCarryOnlyWhatWasQueuedSince)
{
    sender->setKnob ("5", 10.0f, ip, port);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sim.requestCount() >= 1; }, waitMs));
    sender->setKnob ("6", 20.0f, ip, port);

    EXPECT_EQ (sentPaths (2), (std::vector<std::string> { "/knob?5/10", "/knob?6/20" }));
}

TEST_F (KnobBatchProcessorTest, NothingQueuedSendsNothing)
{
    pumpMessages (200);
    EXPECT_EQ (sim.requestCount(), 0u);
}

// The map's slot order decides the pairs' order: "10", "11", "12" share the slots of "4", "5", "6", and within a
// shared slot the id queued later in the tick comes first.
TEST_F (KnobBatchProcessorTest, PairsFollowTheMapOrderWhateverTheCallOrder)
{
    struct Case { std::vector<int> callOrder; const char* expected; };
    const Case cases[] = {
        { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, "/knob?0/0/1/1/2/2/3/3/10/10/4/4/11/11/5/5/12/12/6/6/7/7/8/8/9/9" },
        { { 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 }, "/knob?0/0/1/1/2/2/3/3/4/4/10/10/5/5/11/11/6/6/12/12/7/7/8/8/9/9" },
        { { 12, 1 }, "/knob?1/1/12/12" },
    };

    size_t expectedCount = 0;
    for (const auto& c : cases)
    {
        for (int id : c.callOrder)
            sender->setKnob (juce::String (id), (float) id, ip, port);
        ++expectedCount;
        const auto paths = sentPaths (expectedCount);
        ASSERT_EQ (paths.size(), expectedCount);
        EXPECT_EQ (paths.back(), c.expected);
    }
}

TEST_F (KnobBatchProcessorTest, RequestCarriesTheValueTextTheHostWithItsPortAndConnectionClose)
{
    sender->setKnob ("1", 127.5f, ip, port);
    sender->setKnob ("12", 0.0f, ip, port);

    ASSERT_EQ (sentPaths (1), std::vector<std::string> { "/knob?1/127.5/12/0" });
    const auto request = sim.requests().front();
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.peer, "127.0.0.1");
    EXPECT_EQ (request.pairs, (std::vector<std::pair<std::string, std::string>> { { "1", "127.5" }, { "12", "0" } }));
    // The request line and exactly these headers, as the device's small server reads them.
    EXPECT_EQ (request.head, "GET " + request.path + " HTTP/1.1\r\nHost: 127.0.0.2:" + std::to_string (port)
                                 + "\r\nConnection: close");
}

TEST (KnobValueText, WrittenLikePrintfG)
{
    const std::pair<float, const char*> cases[] = {
        { 0.5f, "0.5" }, { 2.0f, "2" },     { 127.5f, "127.5" }, { 0.0f, "0" },  { 255.0f, "255" },
        { 200.37f, "200.37" }, { 0.01f, "0.01" }, { 1.0f, "1" }, { 254.99f, "254.99" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (KnobBatchProcessor::valueText (value), juce::String (text)) << value;
}

TEST (KnobValueText, IgnoresTheGlobalLocale)
{
    struct Comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
        char do_thousands_sep() const override { return '.'; }
    };
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new Comma));
    const auto text = KnobBatchProcessor::valueText (127.5f);
    std::locale::global (previous);

    EXPECT_EQ (text, juce::String ("127.5"));
}

TEST_F (KnobBatchProcessorTest, TheLastCallOfATickChoosesTheTarget)
{
    DeviceSim::DeviceSimulator other (simOn ("127.0.0.3"));
    ASSERT_TRUE (other.start()) << other.lastError();

    sender->setKnob ("1", 1.0f, ip, port);
    sender->setKnob ("3", 3.0f, "127.0.0.3", other.httpPort());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return other.requestCount() >= 1; }, waitMs));
    pumpMessages (100);
    EXPECT_EQ (knobPaths (other), std::vector<std::string> { "/knob?1/1/3/3" });
    EXPECT_EQ (sim.requestCount(), 0u);
}

TEST_F (KnobBatchProcessorTest, AnEmptyTargetDropsItsBatchWithoutHarm)
{
    sender->setKnob ("1", 5.0f, "", port);
    pumpMessages (200); // that tick's request has no host and fails

    sender->setKnob ("3", 7.0f, ip, port);
    EXPECT_EQ (sentPaths (1), std::vector<std::string> { "/knob?3/7" });
}

namespace
{
// Every thread of the process's worker pool held by jobs of the test's own; more of them wait queued, so a job
// queued after them cannot start until release().
class PoolHolder
{
public:
    PoolHolder()
    {
        for (int i = 0; i < jobs; ++i)
            lane.addJob ([this]
            {
                ++started;
                std::unique_lock<std::mutex> l (lock);
                releasedChanged.wait (l, [this] { return released; });
            });
    }

    ~PoolHolder() { release(); }

    bool holdsEveryThread() const { return started > 0 && started < jobs && pool->getNumFreeThreads() == 0; }

    void release()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            released = true;
        }
        releasedChanged.notify_all();
    }

    bool isReleased()
    {
        const std::lock_guard<std::mutex> l (lock);
        return released;
    }

private:
    static constexpr int jobs = 64; // far more than the pool's threads
    std::mutex lock;
    std::condition_variable releasedChanged;
    bool released = false;
    std::atomic<int> started { 0 };
    const std::shared_ptr<KOV::WorkerPool> pool = KOV::WorkerPool::getShared();
    KOV::WorkerPool::Lane lane { jobs }; // goes first, once its jobs have been released
};
} // namespace

// While every worker thread is held, no request job of the sender can start, however the sender hands its
// values on (at its next tick or at once): the destructor drops them without waiting for a thread.
TEST_F (KnobBatchProcessorTest, ValuesWhoseRequestHadNotStartedAreNeverSentAndTheDestructorDoesNotWaitForThem)
{
    PoolHolder holder;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return holder.holdsEveryThread(); }, waitMs));

    sender->setKnob ("2", 9.0f, ip, port);
    pumpMessages (50); // ticks pass: the values sit in a queued job, or are still waiting for one

    // A destructor that waited for the queued job would wait for good: the holder lets go after 10 s to end it.
    std::atomic<bool> destroyed { false };
    std::thread watchdog ([&]
    {
        for (int i = 0; i < 1000 && ! destroyed; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        holder.release();
    });
    sender.reset();
    const bool destroyedWhileHeld = ! holder.isReleased();
    destroyed = true;
    watchdog.join();
    EXPECT_TRUE (destroyedWhileHeld) << "the destructor waited for a request that had not started";

    pumpMessages (300); // the threads are free again: nothing of the sender's may follow
    EXPECT_EQ (sim.requestCount(), 0u);
}

TEST_F (KnobBatchProcessorTest, ARedirectFromTheDeviceIsNotFollowed)
{
    sim.setRawReply ("/knob", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2:" + std::to_string (port)
                                  + "/moved\r\nContent-Length: 0\r\n\r\n");
    sender->setKnob ("4", 4.0f, ip, port);

    EXPECT_EQ (sentPaths (1), std::vector<std::string> { "/knob?4/4" });
    pumpMessages (300);
    EXPECT_EQ (sim.requestCount(), 1u);
}

TEST_F (KnobBatchProcessorTest, ADeviceThatHangsUpWithoutAnswerLosesNoLaterBatches)
{
    sim.setPageMode (DeviceSim::PageMode::noReply);
    for (int i = 0; i < 6; ++i)
    {
        sender->setKnob (juce::String (i), (float) i, ip, port);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return sim.requestCount() >= (size_t) i + 1; }, waitMs)) << i;
    }
    EXPECT_EQ (sim.requests().back().path, "/knob?5/5");
}

// A slow device must not make requests queue up without end; the latest value still arrives.
TEST_F (KnobBatchProcessorTest, SlowDeviceGetsABoundedNumberOfRequestsAndTheLatestValue)
{
    sim.setReplyDelayMs (300);
    for (int i = 1; i <= 100; ++i)
    {
        sender->setKnob ("1", (float) i, ip, port);
        pumpMessages (10);
    }
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        const auto r = sim.requests();
        return ! r.empty() && r.back().pairs == std::vector<std::pair<std::string, std::string>> { { "1", "100" } };
    }, 15000));
    EXPECT_LT (sim.requestCount(), 40u) << "one request per tick would have been about 100";
}
