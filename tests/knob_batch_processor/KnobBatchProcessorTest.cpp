#include "DeviceSimulator.h"
#include "network/KnobBatchProcessor.h"
#include "platform/ProcessTicker.h"
#include "platform/WorkerPool.h"
#include "support/JuceTestEnvironment.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <locale>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The sender's clock, moved by the test: while it stands still, a tick that has begun does not end.
class TestClock
{
public:
    using Clock = KnobBatchProcessor::Clock;

    Clock::time_point now() const { return Clock::time_point (Clock::duration (ticks.load())); }
    void advance (Clock::duration d) { ticks += d.count(); }

private:
    std::atomic<Clock::rep> ticks { Clock::now().time_since_epoch().count() };
};

class KnobBatchProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (sim.start()) << sim.lastError();
        port = sim.httpPort();
    }

    // Waits for the expected number of requests, and for any stray extra request.
    std::vector<std::string> sentPaths (size_t expected)
    {
        EXPECT_TRUE (runMessageLoopUntil ([&] { return sim.requestCount() >= expected; }, waitMs));
        pumpMessages (100);
        return knobPaths (sim);
    }

    // An idle sender sends at once: this request opens a tick, within which what is queued next waits.
    void openATick()
    {
        endTheTick(); // whatever tick was open
        const auto before = sim.requestCount();
        sender->setKnob ("13", 1.0f, ip, port);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return sim.requestCount() > before; }, waitMs));
    }

    // The tick ends; what was queued within it leaves.
    void endTheTick() { clock.advance (KnobBatchProcessor::tick); }

    DeviceSim::DeviceSimulator sim { simOn ("127.0.0.2") };
    const juce::String ip { "127.0.0.2" };
    int port = 0;
    TestClock clock;
    std::unique_ptr<KnobBatchProcessor> sender = std::make_unique<KnobBatchProcessor> ([this] { return clock.now(); });
};
} // namespace

TEST_F (KnobBatchProcessorTest, ChangesWithinOneTickGoOutAsOneRequestWithTheLastValue)
{
    sender->setKnob ("1", 0.5f, ip, port); // the sender was idle: this one leaves at once
    sender->setKnob ("1", 2.0f, ip, port);
    sender->setKnob ("3", 64.0f, ip, port);

    ASSERT_EQ (sentPaths (1), std::vector<std::string> { "/knob?1/0.5" }) << "the others wait for the end of the tick";
    endTheTick();
    EXPECT_EQ (sentPaths (2), (std::vector<std::string> { "/knob?1/0.5", "/knob?1/2/3/64" }));
    EXPECT_EQ (sim.control (1), 2.0);
    EXPECT_EQ (sim.control (3), 64.0);
}

TEST_F (KnobBatchProcessorTest, AValueThatIsNoNumberIsNeverSent)
{
    openATick();
    sender->setKnob ("1", 40.0f, ip, port);
    sender->setKnob ("1", std::numeric_limits<float>::quiet_NaN(), ip, port);
    sender->setKnob ("2", std::numeric_limits<float>::infinity(), ip, port);
    sender->setKnob ("4", -std::numeric_limits<float>::infinity(), ip, port);
    sender->setKnob ("3", 64.0f, ip, port);
    endTheTick();

    EXPECT_EQ (sentPaths (2), (std::vector<std::string> { "/knob?13/1", "/knob?1/40/3/64" }));

    // Nothing but such values, to an idle sender and within a tick: nothing goes out.
    sim.clearRequests();
    sender->setKnob ("2", std::numeric_limits<float>::quiet_NaN(), ip, port);
    pumpMessages (50);
    openATick();
    sender->setKnob ("2", std::numeric_limits<float>::quiet_NaN(), ip, port);
    endTheTick();
    pumpMessages (100);
    EXPECT_EQ (knobPaths (sim), std::vector<std::string> { "/knob?13/1" });
}

TEST_F (KnobBatchProcessorTest, LaterTicksCarryOnlyWhatWasQueuedSince)
{
    sender->setKnob ("5", 10.0f, ip, port);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sim.requestCount() >= 1; }, waitMs));
    sender->setKnob ("6", 20.0f, ip, port);
    endTheTick();

    EXPECT_EQ (sentPaths (2), (std::vector<std::string> { "/knob?5/10", "/knob?6/20" }));
}

// The first change after a quiet spell does not wait for the ticker: it leaves from the caller's thread.
TEST_F (KnobBatchProcessorTest, AChangeThatFindsTheSenderIdleLeavesWithoutATick)
{
    const auto ticker = KOV::ProcessTicker::getShared();
    const auto ticksBefore = ticker->getTicksRun();

    sender->setKnob ("2", 42.0f, ip, port);
    EXPECT_EQ (sentPaths (1), std::vector<std::string> { "/knob?2/42" });
    EXPECT_EQ (ticker->getTicksRun(), ticksBefore);

    endTheTick(); // a tick later the sender is idle again
    sender->setKnob ("2", 43.0f, ip, port);
    EXPECT_EQ (sentPaths (2), (std::vector<std::string> { "/knob?2/42", "/knob?2/43" }));
    EXPECT_EQ (ticker->getTicksRun(), ticksBefore);
}

// Off the message thread, the caller's thread neither builds the request nor takes the pool's lock nor starts a
// thread: the ticker sends the change, at once.
TEST_F (KnobBatchProcessorTest, AChangeQueuedOffTheMessageThreadLeavesFromTheTicker)
{
    const auto ticker = KOV::ProcessTicker::getShared();
    const auto ticksBefore = ticker->getTicksRun();

    std::thread other ([&] { sender->setKnob ("2", 42.0f, ip, port); });
    other.join();
    EXPECT_EQ (sentPaths (1), std::vector<std::string> { "/knob?2/42" });
    EXPECT_GT (ticker->getTicksRun(), ticksBefore);
}

// Values queued under a hold (all parameters at connection) leave together, also from an idle sender, and from
// whichever thread queued them.
TEST_F (KnobBatchProcessorTest, ValuesQueuedUnderAHoldLeaveInOneRequest)
{
    sender->holdRequests();
    sender->holdRequests();
    std::thread other ([&] { sender->setKnob ("12", 12.0f, ip, port); });
    other.join();
    for (int id = 11; id >= 0; --id)
        sender->setKnob (juce::String (id), (float) id, ip, port);
    sender->releaseRequests();
    pumpMessages (100);
    EXPECT_EQ (sim.requestCount(), 0u) << "one hold is still on";

    sender->releaseRequests();
    EXPECT_EQ (sentPaths (1), std::vector<std::string> { "/knob?0/0/1/1/2/2/3/3/4/4/10/10/5/5/11/11/6/6/12/12/7/7/8/8/9/9" });
}

// 50 changes in 10 ms: the first leaves at once, the rest wait for the ends of ticks, so the device gets at most
// three requests, the last of them carrying the last value.
TEST_F (KnobBatchProcessorTest, ABurstOfFiftyChangesInTenMillisecondsGivesAtMostThreeRequests)
{
    for (int k = 1; k <= 50; ++k)
    {
        sender->setKnob ("1", (float) k, ip, port);
        clock.advance (std::chrono::microseconds (200));
    }
    clock.advance (KnobBatchProcessor::tick); // after the burst, the tick it left open ends

    // The simulated device serves each connection on a thread of its own: the order it records them in is not
    // looked at.
    const auto paths = [&] {
        auto p = knobPaths (sim);
        std::sort (p.begin(), p.end());
        return p;
    };
    ASSERT_TRUE (runMessageLoopUntil ([&] { const auto p = paths(); return std::count (p.begin(), p.end(), "/knob?1/50") == 1; }, waitMs));
    pumpMessages (100);
    const auto sent = paths();
    EXPECT_LE (sent.size(), 3u);
    EXPECT_TRUE (std::count (sent.begin(), sent.end(), "/knob?1/1") == 1) << "the first change left at once, alone";
}

// The same on the real clock: requests are a tick apart at least, so a burst gives no more than one request at
// its start, one for every whole tick it lasts, and one after it; under 10 ms that is three.
TEST (KnobBatchProcessorRealClock, ABurstGivesAtMostOneRequestPerTickAndEndsWithTheLastValue)
{
    DeviceSim::DeviceSimulator sim (simOn ("127.0.0.2"));
    ASSERT_TRUE (sim.start()) << sim.lastError();
    KnobBatchProcessor sender;

    const auto start = KnobBatchProcessor::Clock::now();
    for (int k = 1; k <= 50; ++k)
    {
        std::this_thread::sleep_until (start + std::chrono::microseconds (200 * (k - 1)));
        sender.setKnob ("1", (float) k, "127.0.0.2", sim.httpPort());
    }
    const auto lasted = KnobBatchProcessor::Clock::now() - start;

    ASSERT_TRUE (runMessageLoopUntil ([&] {
        const auto r = sim.requests();
        return std::any_of (r.begin(), r.end(), [] (const auto& q) { return q.path == "/knob?1/50"; });
    }, waitMs));
    pumpMessages (100);
    const auto requests = sim.requests();
    EXPECT_LE (requests.size(), (size_t) (lasted / KnobBatchProcessor::tick) + 2) << "the burst lasted "
        << std::chrono::duration<double, std::milli> (lasted).count() << " ms";
    const auto carrying = [&] (const char* path) {
        return std::count_if (requests.begin(), requests.end(), [&] (const auto& q) { return q.path == path; });
    };
    EXPECT_EQ (carrying ("/knob?1/1"), 1) << "the first change left at once, alone";
    EXPECT_EQ (carrying ("/knob?1/50"), 1);
}

// Several requests are under way at once. One held up on its way (its thread slow to be scheduled, its connection
// slow to open) must not be overtaken by the next, which would leave the older value at the device: the next one
// goes out once the first has.
TEST (KnobBatchProcessorOrder, ARequestHeldUpOnItsWayIsNotOvertakenByTheNext)
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> wentOut; // under lock
    bool firstOnItsWay = false;       // under lock

    TestClock clock;
    KnobBatchProcessor sender ([&] { return clock.now(); },
                               [&] (const juce::String&, int, const juce::String& path, const std::function<void()>& sent)
    {
        std::unique_lock<std::mutex> l (lock);
        if (! firstOnItsWay)
        {
            // Held up until the next one has gone out; a next one free to overtake does so at once, so a while
            // without it means that it waits.
            firstOnItsWay = true;
            changed.notify_all();
            changed.wait_for (l, std::chrono::milliseconds (300), [&] { return ! wentOut.empty(); });
        }
        wentOut.push_back (path.toStdString());
        changed.notify_all();
        l.unlock();
        sent();
    });

    sender.setKnob ("1", 1.0f, "127.0.0.2", 80); // the sender is idle: this one leaves at once
    {
        std::unique_lock<std::mutex> l (lock);
        ASSERT_TRUE (changed.wait_for (l, std::chrono::seconds (5), [&] { return firstOnItsWay; }));
    }
    sender.setKnob ("1", 2.0f, "127.0.0.2", 80);
    clock.advance (KnobBatchProcessor::tick); // the tick ends: the next request is made

    std::vector<std::string> order;
    {
        std::unique_lock<std::mutex> l (lock);
        ASSERT_TRUE (changed.wait_for (l, std::chrono::seconds (5), [&] { return wentOut.size() == 2; }));
        order = wentOut;
    }
    EXPECT_EQ (order, (std::vector<std::string> { "/knob?1/1", "/knob?1/2" }));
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
        openATick();
        for (int id : c.callOrder)
            sender->setKnob (juce::String (id), (float) id, ip, port);
        endTheTick();
        expectedCount += 2;
        const auto paths = sentPaths (expectedCount);
        ASSERT_EQ (paths.size(), expectedCount);
        EXPECT_EQ (paths.back(), c.expected);
    }
}

TEST_F (KnobBatchProcessorTest, RequestCarriesTheValueTextTheHostWithItsPortAndConnectionClose)
{
    openATick();
    sender->setKnob ("1", 127.5f, ip, port);
    sender->setKnob ("12", 0.0f, ip, port);
    endTheTick();

    ASSERT_EQ (sentPaths (2), (std::vector<std::string> { "/knob?13/1", "/knob?1/127.5/12/0" }));
    const auto request = sim.requests().back();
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

    openATick();
    sender->setKnob ("1", 1.0f, ip, port);
    sender->setKnob ("3", 3.0f, "127.0.0.3", other.httpPort());
    endTheTick();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return other.requestCount() >= 1; }, waitMs));
    pumpMessages (100);
    EXPECT_EQ (knobPaths (other), std::vector<std::string> { "/knob?1/1/3/3" });
    EXPECT_EQ (knobPaths (sim), std::vector<std::string> { "/knob?13/1" }) << "only the request that opened the tick";
}

TEST_F (KnobBatchProcessorTest, AnEmptyTargetDropsItsBatchWithoutHarm)
{
    sender->setKnob ("1", 5.0f, "", port); // leaves at once, without a host, and fails
    pumpMessages (200);

    sender->setKnob ("3", 7.0f, ip, port);
    endTheTick();
    EXPECT_EQ (sentPaths (1), std::vector<std::string> { "/knob?3/7" });
}

TEST_F (KnobBatchProcessorTest, ValuesQueuedBeforeDestructionAreNeverSent)
{
    openATick();
    sender->setKnob ("2", 9.0f, ip, port);
    sender.reset(); // the tick did not end in between

    pumpMessages (300);
    EXPECT_EQ (knobPaths (sim), std::vector<std::string> { "/knob?13/1" });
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
        endTheTick();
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
        clock.advance (std::chrono::milliseconds (10));
    }
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        const auto r = sim.requests();
        return ! r.empty() && r.back().pairs == std::vector<std::pair<std::string, std::string>> { { "1", "100" } };
    }, 15000));
    EXPECT_LT (sim.requestCount(), 40u) << "one request per tick would have been about 100";
}
