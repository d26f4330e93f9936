// Instances destroyed while another instance's automation thread reaches them. Runs in the test's private
// network: a processor that is half destroyed sends with the real control sender.
#include "ControlTestSupport.h"

#include <condition_variable>
#include <cstring>
#include <thread>

using namespace ControlTest;

namespace
{
// An outlet that notes whether it is still used once it is gone.
struct WatchedOutlet : KOV::ControlOutlet
{
    struct Watch
    {
        std::atomic<bool> gone { false }, usedWhenGone { false };
        std::atomic<int> uses { 0 };
    };

    explicit WatchedOutlet (std::shared_ptr<Watch> w) : watch (std::move (w)) {}
    ~WatchedOutlet() override { watch->gone = true; }

    void queueForDevice (const juce::String&, float, const juce::String&, int) override { use(); }
    juce::int64 echoClockMs() const override
    {
        use();
        return (juce::int64) juce::Time::getMillisecondCounter();
    }

    void use() const
    {
        ++watch->uses;
        if (watch->gone)
            watch->usedWhenGone = true;
    }

    std::shared_ptr<Watch> watch;
};
} // namespace

// A peer call that is already running on the message thread when its instance is destroyed on another thread (holding
// the message manager's lock, as hosts' wrappers do): the destructor waits for it before any part of the instance goes, and the call finishes on a whole instance (it
// still reads the echo clock of the instance's outlet after the test lets it go on).
TEST (RegistryLifetime, DestructionWaitsForAPeerCallOnItsWay)
{
    auto watch = std::make_shared<WatchedOutlet::Watch>();
    auto a = makeProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    auto b = std::make_unique<KOV::PluginProcessor> (std::make_unique<WatchedOutlet> (watch));
    for (KOV::PluginProcessor* p : { (KOV::PluginProcessor*) a.get(), (KOV::PluginProcessor*) b.get() })
    {
        attach (*p, "10.77.0.11");
        endInitialSync (*p);
    }

    struct Blocker : juce::AudioProcessorParameter::Listener
    {
        std::mutex m;
        std::condition_variable cv;
        bool inside = false, release = false;
        void parameterValueChanged (int, float) override
        {
            std::unique_lock<std::mutex> lock (m);
            inside = true;
            cv.notify_all();
            cv.wait (lock, [this] { return release; });
        }
        void parameterGestureChanged (int, bool) override {}
    } blocker;
    b->apvts.getParameter ("2")->addListener (&blocker);

    auto waitInside = [&]
    {
        std::unique_lock<std::mutex> lock (blocker.m);
        return blocker.cv.wait_for (lock, std::chrono::seconds (30), [&] { return blocker.inside; });
    };

    // Peer calls are applied on the message thread (this thread, while userSets delivers the posted calls): the
    // change below stays inside b's listener until released, while b is destroyed on another thread.
    std::atomic<bool> destroyed { false }, destroyedWhileInside { true }, sawInside { false };
    std::atomic<int> usesBeforeRelease { 0 };
    std::thread closer ([&]
    {
        if (! waitInside())
            return;
        // As the VST 2 wrapper does: the rest of the teardown must not run beside the message thread's other work.
        const juce::MessageManagerLock mml;
        b.reset();
        destroyed = true;
    });
    std::thread releaser ([&]
    {
        sawInside = waitInside();
        // However long we wait, the destructor may not pass the running call.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        destroyedWhileInside = destroyed.load();
        usesBeforeRelease = watch->uses.load();
        {
            const std::lock_guard<std::mutex> lock (blocker.m);
            blocker.release = true;
        }
        blocker.cv.notify_all();
    });

    userSets (*a, "2", 20.0f);
    releaser.join();
    closer.join();
    ASSERT_TRUE (sawInside.load());
    EXPECT_FALSE (destroyedWhileInside.load());
    EXPECT_TRUE (destroyed.load());
    EXPECT_GT (watch->uses.load(), usesBeforeRelease.load()) << "the released call went on into the instance";
    EXPECT_FALSE (watch->usedWhenGone.load());
    EXPECT_TRUE (watch->gone.load());
    EXPECT_EQ (KOV::PluginProcessorTestAccess::registry (*a).size(), 1);
}

TEST (RegistryLifetime, InstancesComeAndGoWhileAnotherAutomates)
{
    auto a = makeProcessor();
    attach (*a, "10.77.0.11");
    endInitialSync (*a);

    std::atomic<bool> stop { false };
    std::thread automation ([&]
    {
        // Paced, so that the calls it posts never pile up faster than the message thread takes them.
        for (int step = 0; ! stop && step < 1000000; ++step)
        {
            userSets (*a, "1", (float) (step % 256));
            recorder (*a).advanceClock (1);
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    // Each instance mirrors a's changes while it is there (posted to the message thread, which is this one) and
    // goes while more are posted for it: those must find it gone and do nothing. A gone instance's memory is kept
    // and overwritten, not handed back, so that a call that still reached it would crash.
    struct Changes : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++count; }
        void parameterGestureChanged (int, bool) override {}
        std::atomic<int> count { 0 };
    };
    struct Place
    {
        alignas (KOV::PluginProcessor) unsigned char bytes[sizeof (KOV::PluginProcessor)];
    };
    std::vector<std::unique_ptr<Place>> gone;
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        Changes mirrored;
        gone.push_back (std::make_unique<Place>());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        auto* b = new (gone.back()->bytes) KOV::PluginProcessor (std::make_unique<Silent>());
        attach (*b, "10.77.0.11");
        endInitialSync (*b);
        b->apvts.getParameter ("1")->addListener (&mirrored);
        EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return mirrored.count >= 3; }, 10000))
            << "the other instance's automation does not reach this one";
        b->~PluginProcessor();
        std::memset (gone.back()->bytes, 0xa5, sizeof (gone.back()->bytes));
    }
    stop = true;
    automation.join();
    EXPECT_TRUE (TestSupport::deliverPostedCalls()); // the calls still posted for the instances that went
    EXPECT_EQ (KOV::PluginProcessorTestAccess::registry (*a).size(), 1);
}
