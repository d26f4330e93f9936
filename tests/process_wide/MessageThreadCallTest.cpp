#include "platform/MessageThreadCall.h"
#include "support/JuceTestEnvironment.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
struct Owner
{
    Owner() { masterReference.getSharedPointer (this); }
    JUCE_DECLARE_WEAK_REFERENCEABLE (Owner)
};

// Where a call ran, and whether it had run by the time callOnMessageThread returned.
struct Ran
{
    std::atomic<bool> done { false };
    std::thread::id on;
    bool beforeReturn = false;
};

// Both forms of the call, each recording into its own Ran.
void callBothForms (Owner& owner, Ran& plain, Ran& owned)
{
    KOV::callOnMessageThread ([&plain] { plain.on = std::this_thread::get_id(); plain.done = true; });
    plain.beforeReturn = plain.done;
    KOV::callOnMessageThread (owner, [&owned] (Owner&) { owned.on = std::this_thread::get_id(); owned.done = true; });
    owned.beforeReturn = owned.done;
}
} // namespace

TEST (MessageThreadCall, RunsAtOnceOnTheMessageThread)
{
    Owner owner;
    Ran plain, owned;
    callBothForms (owner, plain, owned);
    EXPECT_TRUE (plain.beforeReturn);
    EXPECT_TRUE (owned.beforeReturn);
}

// A host's thread that holds the message thread's lock may do its work: the call runs there, at once.
TEST (MessageThreadCall, RunsAtOnceOnAThreadThatHoldsTheLock)
{
    Owner owner;
    Ran plain, owned;
    std::atomic<bool> locked { false }, finished { false };
    std::thread::id holder;
    std::thread host ([&]
    {
        holder = std::this_thread::get_id();
        const juce::MessageManagerLock mml;
        locked = mml.lockWasGained();
        if (locked)
            callBothForms (owner, plain, owned);
        finished = true;
    });
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return finished.load(); }, 10000));
    host.join();

    ASSERT_TRUE (locked);
    EXPECT_TRUE (plain.beforeReturn);
    EXPECT_TRUE (owned.beforeReturn);
    EXPECT_EQ (plain.on, holder);
    EXPECT_EQ (owned.on, holder);
}

TEST (MessageThreadCall, PostsFromAnyOtherThreadInCallOrder)
{
    Owner owner;
    std::vector<int> order; // written on the message thread only
    std::vector<std::thread::id> threads;
    std::thread ([&]
    {
        for (int i = 0; i < 3; ++i)
        {
            KOV::callOnMessageThread ([&order, &threads, i] { order.push_back (2 * i); threads.push_back (std::this_thread::get_id()); });
            KOV::callOnMessageThread (owner, [&order, &threads, i] (Owner&) { order.push_back (2 * i + 1); threads.push_back (std::this_thread::get_id()); });
        }
    }).join();
    EXPECT_TRUE (order.empty()) << "ran on the calling thread";

    ASSERT_TRUE (TestSupport::deliverPostedCalls());
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    for (const auto& t : threads)
        EXPECT_EQ (t, std::this_thread::get_id());
}

TEST (MessageThreadCall, DropsAPostedCallWhoseOwnerIsGone)
{
    auto gone = std::make_unique<Owner>();
    bool ran = false;
    std::thread ([&] { KOV::callOnMessageThread (*gone, [&ran] (Owner&) { ran = true; }); }).join();
    gone.reset();
    ASSERT_TRUE (TestSupport::deliverPostedCalls());
    EXPECT_FALSE (ran);
}

namespace
{
// With no message manager nothing could run a posted call: it runs at once, on any thread. Ends the process.
[[noreturn]] void callWithNoMessageManager()
{
    juce::MessageManager::deleteInstance();
    Owner owner;
    Ran plain, owned, plainElsewhere, ownedElsewhere;
    callBothForms (owner, plain, owned);
    std::thread ([&] { callBothForms (owner, plainElsewhere, ownedElsewhere); }).join();
    const bool allAtOnce = plain.beforeReturn && owned.beforeReturn && plainElsewhere.beforeReturn
                           && ownedElsewhere.beforeReturn;
    std::_Exit (allAtOnce ? 3 : 4);
}
} // namespace

TEST (MessageThreadCall, RunsAtOnceWithNoMessageManager)
{
    // In a fresh copy of this program: the message manager cannot come back for the tests that follow.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (callWithNoMessageManager(), ::testing::ExitedWithCode (3), "");
}
