/*
 * Tests the shared instance registry that processors join: one registry serves all live processors
 * and a fresh one follows once every processor is gone. A change never comes back to the instance
 * that sent it, and a parameter listener may call the registry again while a change is going
 * round. Peer changes arrive as posted calls, so each check follows deliverPostedCalls.
 */
#include "ControlTestSupport.h"

using namespace ControlTest;

TEST (InstanceRegistry, OneRegistryWhileInstancesLiveAndAFreshOneAfterwards)
{
    std::weak_ptr<KOV::InstanceRegistry> first;
    {
        auto a = makeProcessor();
        auto b = makeProcessor();
        auto& ra = KOV::PluginProcessorTestAccess::registry (*a);
        EXPECT_EQ (&ra, &KOV::PluginProcessorTestAccess::registry (*b));
        EXPECT_EQ (KOV::InstanceRegistry::getShared().get(), &ra);
        EXPECT_EQ (ra.size(), 2);
        first = KOV::InstanceRegistry::getShared();
        b.reset();
        EXPECT_EQ (ra.size(), 1);
    }
    // With both processors gone the old registry is released, so c's registry holds c alone.
    EXPECT_TRUE (first.expired());

    auto c = makeProcessor();
    EXPECT_EQ (KOV::PluginProcessorTestAccess::registry (*c).size(), 1);
}

TEST (InstanceRegistry, AnInstanceNeverHearsItsOwnChanges)
{
    auto a = makeProcessor();
    attach (*a, "10.77.0.11");
    endInitialSync (*a);
    auto& registry = KOV::PluginProcessorTestAccess::registry (*a);
    EXPECT_EQ (registry.size(), 1);

    // A peer's change arrives as a posted call.
    registry.notifyOthers (a.get(), "10.77.0.11", 3, 99.0f);
    TestSupport::deliverPostedCalls();
    // The sender a is skipped, so parameter 3 stays at 0.
    EXPECT_NEAR (plainValue (*a, "3"), 0.0f, 1e-3);

    // From anyone else it is a peer change.
    registry.notifyOthers (nullptr, "10.77.0.11", 3, 99.0f);
    TestSupport::deliverPostedCalls();
    EXPECT_NEAR (plainValue (*a, "3"), 99.0f, 1e-3);

    registry.notifyOthers (nullptr, "", 3, 50.0f);
    TestSupport::deliverPostedCalls();
    EXPECT_NEAR (plainValue (*a, "3"), 99.0f, 1e-3);
}

TEST (InstanceRegistry, ACallbackMayUseTheRegistryAgain)
{
    auto a = makeProcessor();
    auto b = makeProcessor();
    for (auto* p : { a.get(), b.get() })
    {
        attach (*p, "10.77.0.11");
        endInitialSync (*p);
    }
    auto& registry = KOV::PluginProcessorTestAccess::registry (*a);

    // b's parameter listener, reached from a's change, turns to the registry while the change is going round.
    struct Reentrant : juce::AudioProcessorParameter::Listener
    {
        KOV::InstanceRegistry& r;
        int seenSize = -1;
        explicit Reentrant (KOV::InstanceRegistry& reg) : r (reg) {}
        void parameterValueChanged (int, float) override
        {
            // Read while a's change is being delivered; the test needs it to see both instances.
            seenSize = r.size();
            r.notifyOthers (nullptr, "10.77.0.11", 6, 66.0f);
        }
        void parameterGestureChanged (int, bool) override {}
    } listener (registry);

    auto* param = b->apvts.getParameter ("4");
    param->addListener (&listener);
    // The change reaches b through the registry and fires the listener. Its own nullptr-sent
    // notice then sets 6 on a.
    userSets (*a, "4", 44.0f);
    param->removeListener (&listener);

    EXPECT_EQ (listener.seenSize, 2);
    EXPECT_NEAR (plainValue (*b, "4"), 44.0f, 1e-3);
    EXPECT_NEAR (plainValue (*a, "6"), 66.0f, 1e-3);
}
