/*
 * Drives instances' control paths with report texts, simulated user changes and a settable clock,
 * and checks what each instance takes in, sends and mirrors. ControlPath holds one instance
 * attached to one device, still in its initial sync until syncWith or endInitialSync ends it. The
 * first complete report sets every control; later ones move only flagged knobs, while switches
 * follow any report. A user change is sent unless an echo window, a hold or the sync drops it. The
 * Instances tests share addresses and change parameters from other threads, where changes are
 * handed over; HeldTick stalls the shared ticker to order that hand-over.
 */
#include "ControlTestSupport.h"
#include "platform/ProcessTicker.h"
#include "support/WaitFor.h"

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

using namespace ControlTest;

namespace
{
const juce::String deviceA { "10.77.0.11" };
const juce::String deviceB { "10.77.0.12" };

// Instances attached to one address see each other's changes, which the Instances tests rely on;
// each starts in its initial sync.
std::unique_ptr<RecordingProcessor> makeInstance (const juce::String& ip)
{
    auto p = makeProcessor();
    attach (*p, ip);
    return p;
}
} // namespace

// One instance connected to device A, already through its initial sync unless a test says otherwise.
class ControlPath : public ::testing::Test
{
protected:
    void SetUp() override { p = makeInstance (deviceA); }

    // Ends the initial sync with the given values, then clears the send log so that later checks
    // count only the test's own sends. The ASSERT inside leaves this helper only, not the calling
    // test.
    void syncWith (const std::vector<double>& values)
    {
        deliverKnobs (*p, knobsReport (values));
        ASSERT_FALSE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);
        recorder (*p).clearSent();
    }

    std::unique_ptr<RecordingProcessor> p;
};

TEST_F (ControlPath, FirstReportSetsEveryControlSendsNothingAndEndsTheInitialSync)
{
    auto peer = makeInstance (deviceA);
    endInitialSync (*peer);
    // The peer is on the same address and already synced, so any mirroring of the first report
    // would change this snapshot.
    const auto peerBefore = allValues (*peer);

    ASSERT_TRUE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);
    const auto values = distinctValues (100.25);
    // Flags are given for controls 0 to 2 only; the first report is taken even for unflagged
    // controls.
    deliverKnobs (*p, knobsReport (values, { true, false, true }));

    for (int i = 0; i < 13; ++i)
        EXPECT_NEAR (plainValue (*p, juce::String (i)), values[(size_t) i], 1e-3) << "control " << i;
    EXPECT_TRUE (recorder (*p).sent().empty());
    EXPECT_EQ (allValues (*peer), peerBefore);
    EXPECT_TRUE (recorder (*peer).sent().empty());
    EXPECT_FALSE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);

    EXPECT_TRUE ((bool) overrideFlag (*p, "0"));
    EXPECT_FALSE ((bool) overrideFlag (*p, "1"));
    EXPECT_TRUE ((bool) overrideFlag (*p, "2"));
    // Control 12 got no flag in the list, yet it must end holding a stored bool rather than an
    // empty var.
    EXPECT_TRUE (overrideFlag (*p, "12").isBool());
}

TEST_F (ControlPath, SettingPluginInitAgainTakesTheStoredReportIn)
{
    syncWith (distinctValues (10));
    // A later report, not overridden: kept out while synced...
    deliverKnobs (*p, knobsReport (distinctValues (50)));
    // Control 1 still holds 11 from the sync; the later report's 51 is kept aside, not applied.
    EXPECT_NEAR (plainValue (*p, "1"), 11.0f, 1e-3);
    // ...and taken in when a new initial sync starts (a device choice sets the flag).
    p->apvts.state.setProperty (StateIds::PLUGIN_INIT, true, nullptr);
    EXPECT_NEAR (plainValue (*p, "1"), 51.0f, 1e-3);
    EXPECT_FALSE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);
}

TEST_F (ControlPath, LaterReportsMoveOnlyOverriddenControls)
{
    syncWith (distinctValues (10));

    auto later = distinctValues (10);
    later[3] = 200;  // knob, not overridden
    later[5] = 201;  // knob, overridden
    later[10] = 1 - later[10]; // switch, not overridden
    deliverKnobs (*p, knobsReport (later, { false, false, false, false, false, true }));

    // The control is unflagged, so 200 is ignored and the synced 13 stays.
    EXPECT_NEAR (plainValue (*p, "3"), 13.0f, 1e-3);
    EXPECT_NEAR (plainValue (*p, "5"), 201.0f, 1e-3);
    // A switch follows a later report even without its flag. Unlike the flagged switch in
    // OverriddenSwitchAfterTheSyncIsSentBackOnce, it is not sent.
    EXPECT_EQ (plainValue (*p, "10"), (float) (1 - later[10]));
    EXPECT_TRUE ((bool) overrideFlag (*p, "5"));
    // The knob came from the device: not sent back.
    EXPECT_TRUE (recorder (*p).sent().empty());
}

TEST_F (ControlPath, EchoWindowDropsTheUsersChangeFor50Ms)
{
    syncWith (distinctValues (10));
    recorder (*p).advanceClock (100); // the sync's own marks are over
    auto later = distinctValues (10);
    later[3] = 90;
    // Flagging control 3 lets 90 in and starts its echo window at this clock.
    deliverKnobs (*p, knobsReport (later, { false, false, false, true }));
    ASSERT_NEAR (plainValue (*p, "3"), 90.0f, 1e-3);

    recorder (*p).advanceClock (30);
    userSets (*p, "3", 91.0f);
    EXPECT_NEAR (plainValue (*p, "3"), 91.0f, 1e-3); // the parameter moves, the device is not told
    EXPECT_TRUE (recorder (*p).sent().empty());

    // Other controls are not held by the window.
    userSets (*p, "4", 40.0f);
    ASSERT_EQ (recorder (*p).sent().size(), 1u);
    recorder (*p).clearSent();

    recorder (*p).advanceClock (30); // 60 ms after the device's value
    userSets (*p, "3", 92.0f);
    const auto sent = recorder (*p).sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].id, "3");
    EXPECT_NEAR (sent[0].value, 92.0f, 1e-3);
    EXPECT_EQ (sent[0].ip, deviceA);
    EXPECT_EQ (sent[0].port, 80);
}

TEST_F (ControlPath, EchoMarkTakenJustBeforeTheCounterWrapsDoesNotHoldTheControl)
{
    syncWith (distinctValues (10));
    // Read without wrapping, the mark lies 4294967280 ticks ahead of the clock, and the user's
    // change must still leave.
    recorder (*p).clock = 0xffffffffLL - 10; // the 32-bit counter is about to wrap
    p->markEcho (3);
    recorder (*p).clock = 5; // wrapped: the old mark now lies weeks ahead
    userSets (*p, "3", 33.0f);
    EXPECT_EQ (recorder (*p).sent().size(), 1u);
}

TEST_F (ControlPath, DeviceValuesAreRoundedAndClamped)
{
    struct Case { const char* value; float expected; };
    // Knob values are rounded to two decimals (127.456 gives 127.46) and clamped to 0..255. Quoted
    // numbers are read, other strings and null give 0, and true gives 1.
    const Case cases[] = {
        { "127.456", 127.46f }, { "300", 255.0f }, { "-5", 0.0f }, { "0", 0.0f }, { "255", 255.0f },
        { "1e400", 255.0f }, { "-1e400", 0.0f }, { "\"80.5\"", 80.5f }, { "\"abc\"", 0.0f }, { "true", 1.0f },
        { "null", 0.0f }, { "2147483648", 255.0f }, { "-2147483649", 0.0f },
    };
    for (const auto& c : cases)
    {
        // Each case starts a new initial sync so that its report is taken as a first report. 42
        // goes in first, so a dropped report would show as 42.
        restartInitialSync (*p);
        userSets (*p, "1", 42.0f);
        // Only two elements: a short report still ends the sync, as
        // PartialAndMisshapenReportsStopWhereTheyGoWrong checks.
        deliverKnobs (*p, "{\"knobs\":[[0,0,0,0,false],[" + juce::String (c.value) + ",0,0,0,false]]}");
        EXPECT_NEAR (plainValue (*p, "1"), c.expected, 1e-3) << c.value;
        EXPECT_GE (p->apvts.getParameter ("1")->getValue(), 0.0f);
        EXPECT_LE (p->apvts.getParameter ("1")->getValue(), 1.0f);
    }
}

TEST_F (ControlPath, ValuesThatAreNoNumberChangeNothing)
{
    for (const auto* bad : { "\"NaN\"", "\"nan\"", "\"-nan\"" })
    {
        restartInitialSync (*p);
        userSets (*p, "1", 42.0f);
        userSets (*p, "0", 1.0f);
        // Both controls are flagged and given a quoted NaN form, and both must keep the values
        // just set.
        deliverKnobs (*p, "{\"knobs\":[[" + juce::String (bad) + ",0,0,0,true],[" + juce::String (bad) + ",0,0,0,true]]}");
        EXPECT_NEAR (plainValue (*p, "1"), 42.0f, 1e-3) << bad;
        EXPECT_EQ (p->apvts.getParameter ("0")->getValue(), 1.0f) << bad;
        EXPECT_TRUE ((bool) overrideFlag (*p, "1")) << bad; // the flag is still taken in
    }
}

TEST_F (ControlPath, SwitchValuesStayInsideTheNormalisedRange)
{
    struct Case { const char* value; float normalised; };
    // Switches clamp to the normalised 0..1, so 300 and 1e400 give 1 and -5 gives 0.
    const Case cases[] = { { "1", 1.0f }, { "0", 0.0f }, { "300", 1.0f }, { "-5", 0.0f }, { "1e400", 1.0f } };
    for (const auto& c : cases)
    {
        restartInitialSync (*p);
        deliverKnobs (*p, "{\"knobs\":[[" + juce::String (c.value) + ",0,0,0,false]]}");
        EXPECT_EQ (p->apvts.getParameter ("0")->getValue(), c.normalised) << c.value;
    }
}

TEST_F (ControlPath, OverriddenSwitchAfterTheSyncIsSentBackOnce)
{
    auto peer = makeInstance (deviceA);
    endInitialSync (*peer);
    syncWith (distinctValues (10));

    auto later = distinctValues (10);
    later[11] = 1 - later[11];
    // Only the twelfth flag, for control 11, is set.
    deliverKnobs (*p, knobsReport (later, { false, false, false, false, false, false, false, false, false, false, false, true }));

    EXPECT_EQ (plainValue (*p, "11"), (float) later[11]);
    const auto sent = recorder (*p).sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].id, "11");
    EXPECT_EQ (sent[0].value, (float) later[11]);
    // Offered to the peer like a user's change; the peer mirrors it without sending.
    EXPECT_EQ (plainValue (*peer, "11"), (float) later[11]);
    EXPECT_TRUE (recorder (*peer).sent().empty());
}

TEST_F (ControlPath, HeldTrafficSendsNothingAndTakesNoValueButKeepsTheFlags)
{
    struct Hold { const char* name; std::function<void (RecordingProcessor&)> apply, lift; };
    // Two ways to hold sending: a shown dialog, or a declined serial equal to the state's serial.
    const Hold holds[] = {
        { "dialog", [] (auto& q) { KOV::PluginProcessorTestAccess::setDialogShowing (q, true); },
                    [] (auto& q) { KOV::PluginProcessorTestAccess::setDialogShowing (q, false); } },
        { "declined device in the state", [] (auto& q) { q.apvts.state.setProperty (StateIds::SERIAL, "SN00000001", nullptr);
                                                         // The decline holds only because the state's serial
                                                         // matches it, as DeclineOfAnotherDeviceHoldsNothing
                                                         // shows.
                                                         KOV::PluginProcessorTestAccess::setDeclined (q, "SN00000001"); },
                                          [] (auto& q) { KOV::PluginProcessorTestAccess::setDeclined (q, {}); } },
    };

    for (const auto& hold : holds)
    {
        SCOPED_TRACE (hold.name);
        // Each hold gets a fresh instance, still in its initial sync, and a synced peer on the
        // same address to watch mirroring.
        auto q = makeInstance (deviceA);
        auto peer = makeInstance (deviceA);
        endInitialSync (*peer);
        hold.apply (*q);
        EXPECT_TRUE (q->isSendingHeld());

        // During the initial sync: no value taken, flags written, the sync still ends.
        deliverKnobs (*q, knobsReport (distinctValues (60), { true, true }));
        // Control 1 keeps its start value 0 although it was flagged and reported, yet its flag is
        // taken.
        EXPECT_NEAR (plainValue (*q, "1"), 0.0f, 1e-3);
        EXPECT_TRUE ((bool) overrideFlag (*q, "1"));
        EXPECT_FALSE ((bool) q->apvts.state[StateIds::PLUGIN_INIT]);

        userSets (*q, "2", 22.0f);
        EXPECT_TRUE (recorder (*q).sent().empty());
        // While held, the change is neither sent nor offered to the peer.
        EXPECT_NEAR (plainValue (*peer, "2"), 0.0f, 1e-3);

        hold.lift (*q);
        EXPECT_FALSE (q->isSendingHeld());
        userSets (*q, "2", 23.0f);
        // Lifting the hold lets the next change both leave and reach the peer.
        EXPECT_EQ (recorder (*q).sent().size(), 1u);
        EXPECT_NEAR (plainValue (*peer, "2"), 23.0f, 1e-3);
    }
}

TEST_F (ControlPath, DeclineOfAnotherDeviceHoldsNothing)
{
    endInitialSync (*p);
    p->apvts.state.setProperty (StateIds::SERIAL, "SN00000002", nullptr);
    // The decline names one serial while the state holds another, so nothing is held until the
    // state's serial matches.
    KOV::PluginProcessorTestAccess::setDeclined (*p, "SN00000001");
    EXPECT_FALSE (p->isSendingHeld());
    p->apvts.state.setProperty (StateIds::SERIAL, "SN00000001", nullptr);
    EXPECT_TRUE (p->isSendingHeld());
}

TEST_F (ControlPath, ElementThirteenChangesNothing)
{
    auto values = distinctValues (10);
    values.push_back (77); // screen and LED brightness
    const auto childrenBefore = p->apvts.state.getNumChildren();
    // Fourteen elements, all flagged; the fourteenth has no control.
    deliverKnobs (*p, knobsReport (values, std::vector<bool> (14, true)));

    EXPECT_FALSE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);
    EXPECT_EQ (p->apvts.state.getNumChildren(), childrenBefore);
    int overrideChildren = 0;
    for (const auto& child : p->apvts.state)
        overrideChildren += child.getChildWithName (StateIds::MANUAL_OVERRIDE).isValid() ? 1 : 0;
    // Each of the 13 controls gets an override child, and none is added for the extra element.
    EXPECT_EQ (overrideChildren, 13);
    EXPECT_FALSE (p->apvts.state.getChildWithProperty ("id", "13").isValid());
}

TEST_F (ControlPath, FirstFlagArrivesWithItsChildAndOnlyLaterChangesAreAnnounced)
{
    // Counts changes of the flag property on override children only, so creating a child that
    // already carries its first flag is not counted.
    struct Counter : juce::ValueTree::Listener
    {
        int flagChanges = 0;
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id) override
        {
            if (t.hasType (StateIds::MANUAL_OVERRIDE) && id == StateIds::MANUAL_OVERRIDE)
                ++flagChanges;
        }
    } counter;
    p->apvts.state.addListener (&counter);

    deliverKnobs (*p, knobsReport (distinctValues (10), { false, true }));
    EXPECT_TRUE ((bool) overrideFlag (*p, "1"));
    // The first report adds control 1's child with the flag already true, so no property change is
    // announced.
    EXPECT_EQ (counter.flagChanges, 0);
    deliverKnobs (*p, knobsReport (distinctValues (10), { false, false }));
    // True to false is one change; the identical flag in the next report announces nothing.
    EXPECT_EQ (counter.flagChanges, 1);
    deliverKnobs (*p, knobsReport (distinctValues (11), { false, false }));
    EXPECT_EQ (counter.flagChanges, 1);

    p->apvts.state.removeListener (&counter);
}

TEST_F (ControlPath, PartialAndMisshapenReportsStopWhereTheyGoWrong)
{
    struct Case
    {
        const char* name;
        juce::String text;
        int appliedUpTo;     // controls 0..appliedUpTo-1 take the report's value
        bool initEnds;
    };
    // Reading stops at the first element that is not an array of at least five entries; entries
    // past the fifth are ignored. Earlier controls keep what they took, and the sync ends only if
    // no element went wrong. An empty knobs array neither sets nor ends anything.
    const Case cases[] = {
        { "third element a number", "{\"knobs\":[[1,0,0,0,0],[50,0,0,0,0],7,[60,0,0,0,0]]}", 2, false },
        { "element with four entries", "{\"knobs\":[[1,0,0,0,0],[50,0,0,0,0],[60,0,0,0]]}", 2, false },
        { "first element empty", "{\"knobs\":[[],[50,0,0,0,0]]}", 0, false },
        { "knobs an object", "{\"knobs\":{\"0\":[1,0,0,0,0]}}", 0, false },
        { "knobs a number", "{\"knobs\":5}", 0, false },
        { "knobs empty", "{\"knobs\":[]}", 0, false },
        { "short report", "{\"knobs\":[[1,0,0,0,0],[50,0,0,0,0]]}", 2, true },
        { "extra entries", "{\"knobs\":[[1,0,0,0,0,9,9],[50,0,0,0,0,9]]}", 2, true },
    };
    const float reported[] = { 1.0f, 50.0f, 60.0f };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto q = makeInstance (deviceA);
        deliverKnobs (*q, c.text);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR (plainValue (*q, juce::String (i)), i < c.appliedUpTo ? reported[i] : 0.0f, 1e-3) << i;
        EXPECT_EQ (! (bool) q->apvts.state[StateIds::PLUGIN_INIT], c.initEnds);
        EXPECT_TRUE (recorder (*q).sent().empty());
    }
}

TEST_F (ControlPath, MisshapenKnobsStopTheCompOfTheSameText)
{
    p->apvts.state.setProperty (StateIds::COMP, 3, nullptr);
    // The element 7 is misshapen, so the comp after it stays 3; a non-array knobs value does the
    // same.
    deliverKnobs (*p, "{\"knobs\":[[1,0,0,0,0],7],\"comp\":12}");
    EXPECT_EQ ((int) p->apvts.state[StateIds::COMP], 3);
    deliverKnobs (*p, "{\"knobs\":\"x\",\"comp\":12}");
    EXPECT_EQ ((int) p->apvts.state[StateIds::COMP], 3);
    // An empty knobs array is not misshapen: the comp is taken, though the sync goes on.
    deliverKnobs (*p, "{\"knobs\":[],\"comp\":12}");
    EXPECT_EQ ((int) p->apvts.state[StateIds::COMP], 12);
    EXPECT_TRUE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);
}

TEST_F (ControlPath, CompTakesOnly32BitIntegers)
{
    struct Case { const char* text; juce::var expected; };
    // Only plain integer literals within 32 bits are taken, with optional space after the colon.
    // Decimals, exponents, strings, bools, arrays, null and truncated texts leave 3.
    // 18446744073709551628 is 2^64 + 12, so a reading that wrapped at 64 bits would give 12; it
    // must give 3.
    const Case cases[] = {
        { "{\"comp\":12}", 12 }, { "{\"comp\":-7}", -7 }, { "{\"comp\":12.5}", 3 }, { "{\"comp\":\"12\"}", 3 },
        { "{\"comp\":null}", 3 }, { "{\"comp\":true}", 3 }, { "{\"comp\":[12]}", 3 }, { "{\"comp\":2147483647}", 2147483647 },
        { "{\"comp\":-2147483648}", (int) -2147483647 - 1 }, { "{\"comp\":2147483648}", 3 }, { "{\"comp\":1e3}", 3 },
        { "{\"comp\":18446744073709551628}", 3 }, { "{\"comp\":-18446744073709551628}", 3 },
        { "{\"comp\": 12}", 12 }, { "{\"comp\":12", 3 }, { "{\"comp\":-", 3 }, { "{\"comp\":- ", 3 }, { "{\"comp\":-x}", 3 },
    };
    for (const auto& c : cases)
    {
        // Reset to 3 before each case, so an expected 3 means the text was refused.
        p->apvts.state.setProperty (StateIds::COMP, 3, nullptr);
        deliverComp (*p, c.text);
        // The stored var must be an int, not a double or 64-bit value, even at the ends of the
        // range.
        EXPECT_TRUE (p->apvts.state[StateIds::COMP].isInt()) << c.text;
        EXPECT_EQ ((int) p->apvts.state[StateIds::COMP], (int) c.expected) << c.text;
    }
}

TEST_F (ControlPath, ReportsForAnotherAddressAreIgnored)
{
    p->apvts.state.setProperty (StateIds::COMP, 3, nullptr);
    // Reports are checked against the sender address: another device's address and an empty one
    // are both ignored, and the sync goes on.
    p->applyDeviceJson (knobsReport (distinctValues (10)), deviceB);
    p->applyDeviceJson ("{\"comp\":12}", deviceB);
    p->applyDeviceJson ("{\"comp\":12}", {});
    EXPECT_NEAR (plainValue (*p, "1"), 0.0f, 1e-3);
    EXPECT_EQ ((int) p->apvts.state[StateIds::COMP], 3);
    EXPECT_TRUE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);
}

TEST_F (ControlPath, PushSendsAllThirteenValuesWhateverTheGates)
{
    p->apvts.state.setProperty (StateIds::HTTP_PORT, 8080, nullptr);
    KOV::PluginProcessorTestAccess::setDialogShowing (*p, true);
    ASSERT_TRUE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);
    // Dialog shown, initial sync running and an echo mark on control 1: every gate that drops a
    // user change is active.
    p->markEcho (1);

    // Values set while the initial sync drops them.
    for (int i = 0; i < 13; ++i)
        userSets (*p, juce::String (i), isSwitch (i) ? 1.0f : 10.0f + (float) i);
    ASSERT_TRUE (recorder (*p).sent().empty());

    // Pushed to an address other than the attached one, with the state's port 8080, which every
    // send must carry.
    p->pushAllParametersToDevice (deviceB);
    const auto sent = recorder (*p).sent();
    ASSERT_EQ (sent.size(), 13u);
    juce::StringArray order;
    for (const auto& s : sent)
    {
        order.add (s.id);
        EXPECT_EQ (s.ip, deviceB);
        EXPECT_EQ (s.port, 8080);
        const auto i = s.id.getIntValue();
        EXPECT_NEAR (s.value, isSwitch (i) ? 1.0f : 10.0f + (float) i, 1e-3) << s.id;
    }
    EXPECT_EQ (order.joinIntoString (","), "1,3,5,7,9,2,4,6,8,0,10,11,12"); // the host's parameter order
}

TEST_F (ControlPath, HttpPortDefaultsTo80WhenMissing)
{
    endInitialSync (*p);
    p->apvts.state.removeProperty (StateIds::HTTP_PORT, nullptr);
    userSets (*p, "1", 5.0f);
    ASSERT_EQ (recorder (*p).sent().size(), 1u);
    EXPECT_EQ (recorder (*p).sent()[0].port, 80);
}

TEST_F (ControlPath, UserChangesAreSentWithTheDeviceAddressEvenWhenEmpty)
{
    endInitialSync (*p);
    // Reattached with an empty address, a user change still goes out with it. Mirroring between
    // empty addresses does not happen, as AnInstanceWithoutAddressNeitherOffersNorTakes checks.
    attach (*p, {});
    userSets (*p, "9", 200.37f);
    const auto sent = recorder (*p).sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].id, "9");
    EXPECT_NEAR (sent[0].value, 200.37f, 1e-3);
    EXPECT_EQ (sent[0].ip, "");
}

//==============================================================================
// Several instances in one process.
TEST (Instances, ChangesAreMirroredOnlyBetweenInstancesOnOneAddress)
{
    auto a = makeInstance (deviceA);
    auto b = makeInstance (deviceA);
    auto c = makeInstance (deviceA);
    auto d = makeInstance (deviceB);
    // All four are synced, so a, b and c share one address and d has another.
    for (auto* q : { a.get(), b.get(), c.get(), d.get() })
        endInitialSync (*q);

    userSets (*a, "5", 123.45f);
    userSets (*a, "12", 1.0f);

    // One send per change, from a only; the mirrors send nothing.
    ASSERT_EQ (recorder (*a).sent().size(), 2u);
    for (auto* q : { b.get(), c.get() })
    {
        EXPECT_NEAR (plainValue (*q, "5"), 123.45f, 1e-3);
        EXPECT_EQ (plainValue (*q, "12"), 1.0f);
        EXPECT_TRUE (recorder (*q).sent().empty());
    }
    EXPECT_NEAR (plainValue (*d, "5"), 0.0f, 1e-3);
    EXPECT_EQ (plainValue (*d, "12"), 0.0f);
    EXPECT_TRUE (recorder (*d).sent().empty());

    // The mirrored control is held in the mirror for the echo window, then free again.
    recorder (*b).advanceClock (60);
    // 60 ms on b's clock is past the 50 ms window of the mirrored value. So b's change is sent and
    // mirrored back to a, which sends nothing more.
    userSets (*b, "5", 10.0f);
    EXPECT_EQ (recorder (*b).sent().size(), 1u);
    EXPECT_NEAR (plainValue (*a, "5"), 10.0f, 1e-3);
    EXPECT_EQ (recorder (*a).sent().size(), 2u);
}

TEST (Instances, TwoInstancesOnOneAddress)
{
    auto a = makeInstance (deviceA);
    auto b = makeInstance (deviceA);
    endInitialSync (*a);
    endInitialSync (*b);
    userSets (*b, "2", 64.0f);
    EXPECT_EQ (recorder (*b).sent().size(), 1u);
    EXPECT_TRUE (recorder (*a).sent().empty());
    EXPECT_NEAR (plainValue (*a, "2"), 64.0f, 1e-3);
}

TEST (Instances, AnInstanceWithoutAddressNeitherOffersNorTakes)
{
    auto a = makeInstance ({});
    auto b = makeInstance ({});
    endInitialSync (*a);
    endInitialSync (*b);
    userSets (*a, "2", 64.0f);
    EXPECT_NEAR (plainValue (*b, "2"), 0.0f, 1e-3);
}

TEST (Instances, PeerChangesForUnknownControlsAreIgnored)
{
    auto a = makeInstance (deviceA);
    endInitialSync (*a);
    for (const int index : { -1, 13, 14, 1000 })
        a->applyPeerKnobChange (deviceA, index, 1.0f);
    // A known index given 1e9 is clamped to 255, and peer changes are not sent.
    a->applyPeerKnobChange (deviceA, 4, 1e9f);
    EXPECT_NEAR (plainValue (*a, "4"), 255.0f, 1e-3);
    EXPECT_TRUE (recorder (*a).sent().empty());
}

TEST (Instances, AnInstanceDuringItsInitialSyncMirrorsButDoesNotOffer)
{
    auto a = makeInstance (deviceA);
    auto b = makeInstance (deviceA);
    endInitialSync (*a);
    // b still waits for its first report: it follows a, but its own changes go nowhere.
    userSets (*a, "7", 70.0f);
    EXPECT_NEAR (plainValue (*b, "7"), 70.0f, 1e-3);
    // Both clocks move past any echo window, so b's silence comes from its sync, not from a mark.
    recorder (*a).advanceClock (100);
    recorder (*b).advanceClock (100);
    userSets (*b, "8", 80.0f);
    EXPECT_TRUE (recorder (*b).sent().empty());
    EXPECT_NEAR (plainValue (*a, "8"), 0.0f, 1e-3);
}

TEST (Instances, AutomationOnAnotherThreadReachesTheDeviceAndThePeer)
{
    auto a = makeInstance (deviceA);
    auto b = makeInstance (deviceA);
    endInitialSync (*a);
    endInitialSync (*b);

    std::thread automation ([&]
    {
        for (int step = 1; step <= 100; ++step)
        {
            userSets (*a, "1", (float) step);
            recorder (*a).advanceClock (1);
            // Handed over, the latest value of a control wins: each change is let through before the next.
            TestSupport::waitFor ([&] { return recorder (*a).sent().size() >= (size_t) step; });
        }
    });
    automation.join();

    EXPECT_EQ (recorder (*a).sent().size(), 100u);
    // The peer follows from the message thread.
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return std::abs (plainValue (*b, "1") - 100.0f) < 1e-3f; }, 5000));
    EXPECT_TRUE (recorder (*b).sent().empty());
}

// A busy message thread (an editor painting, a host holding it) does not hold up automation from the audio thread.
TEST (Instances, AudioThreadAutomationLeavesWithoutWaitingForTheMessageThread)
{
    auto a = makeInstance (deviceA);
    endInitialSync (*a);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 32);
        juce::MidiBuffer midi;
        buffer.clear();
        // Running a block marks this thread as a's audio thread before the change is made on it.
        a->processBlock (buffer, midi);
        userSets (*a, "4", 42.0f);
    });
    audio.join();

    // This thread is the message thread and dispatches nothing while it waits.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    // Only sleeping, no dispatch: a send that waited for the message thread would not arrive
    // within the 5 s.
    while (recorder (*a).sent().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    const auto sent = recorder (*a).sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].id, "4");
    EXPECT_NEAR (sent[0].value, 42.0f, 1e-3);
}

// Automation on the host's audio thread takes no lock there: the change is parked, and sent and mirrored from
// another thread, the latest value of each control last.
TEST (Instances, AudioThreadAutomationIsSentAndMirroredOffTheAudioThread)
{
    auto a = makeInstance (deviceA);
    auto b = makeInstance (deviceA);
    endInitialSync (*a);
    endInitialSync (*b);

    std::thread::id audioThread;
    std::thread audio ([&]
    {
        audioThread = std::this_thread::get_id();
        juce::AudioBuffer<float> buffer (2, 32);
        juce::MidiBuffer midi;
        buffer.clear();
        a->processBlock (buffer, midi); // this thread is now a's audio thread
        for (int step = 1; step <= 50; ++step)
            userSets (*a, "1", (float) step);
        userSets (*a, "2", 7.0f);
    });
    audio.join();

    // Right after the thread ends, b is untouched; the mirror comes later, through the message
    // loop.
    EXPECT_NEAR (plainValue (*b, "1"), 0.0f, 1e-3) << "not mirrored on the audio thread";

    // Gives the value of the last send for id, or no value if there was none.
    const auto lastSent = [&] (const char* id) {
        std::optional<float> value;
        for (const auto& s : recorder (*a).sent())
            if (s.id == id)
                value = s.value;
        return value;
    };
    // The fifty changes to control 1 may be merged, but the last value sent must be 50.
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return lastSent ("1") == 50.0f && lastSent ("2") == 7.0f; }, 5000));
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] {
        return std::abs (plainValue (*b, "1") - 50.0f) < 1e-3f && std::abs (plainValue (*b, "2") - 7.0f) < 1e-3f;
    }, 5000));
    // A little more time, so that a late stale send would show in the checks below.
    TestSupport::pumpMessages (20);
    for (const auto& s : recorder (*a).sent())
        EXPECT_NE (s.thread, audioThread) << "sent from the audio thread: " << s.id << " " << s.value;
    EXPECT_EQ (lastSent ("1"), 50.0f);
    EXPECT_TRUE (recorder (*b).sent().empty());
}

// Only the message thread sends a change at once. Every other thread a host may change a parameter on can be a
// real-time one, whether or not a block has run on it: the change is handed over, sent from another thread, and
// still arrives.
TEST (Instances, ChangesOffTheMessageThreadAreHandedOverWhicheverThreadTheyComeOn)
{
    const auto runBlock = [] (KOV::PluginProcessor& p)
    {
        juce::AudioBuffer<float> buffer (2, 32);
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock (buffer, midi);
    };

    struct Origin
    {
        const char* name;
        bool blockOnAnotherThread; // a block runs on another thread, which stays alive meanwhile
        bool blockOnThisThread;
    };
    const Origin origins[] = {
        { "a host thread before any block", false, false },
        { "a second audio thread", true, false },
        { "the thread of the last block", false, true },
    };

    for (const auto& origin : origins)
    {
        SCOPED_TRACE (origin.name);
        auto a = makeInstance (deviceA);
        endInitialSync (*a);

        // Set once the host's change is made. Until then the first audio thread stays alive, so
        // the host thread cannot reuse its id.
        std::promise<void> changeMade;
        std::thread firstAudio;
        if (origin.blockOnAnotherThread)
        {
            std::promise<void> blockRun;
            // The future is moved into the lambda, so the thread waits on it after running its
            // block.
            firstAudio = std::thread ([&, made = changeMade.get_future()]
            {
                runBlock (*a);
                blockRun.set_value();
                made.wait();
            });
            blockRun.get_future().wait();
        }

        std::thread::id changedOn;
        std::thread host ([&]
        {
            if (origin.blockOnThisThread)
                runBlock (*a);
            // The id of the thread making the change, which the send must not carry.
            changedOn = std::this_thread::get_id();
            userSets (*a, "5", 55.0f);
        });
        host.join();
        changeMade.set_value();
        if (firstAudio.joinable())
            firstAudio.join();

        ASSERT_TRUE (TestSupport::waitFor ([&] { return ! recorder (*a).sent().empty(); }));
        const auto sent = recorder (*a).sent();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].id, "5");
        EXPECT_EQ (sent[0].value, 55.0f);
        EXPECT_NE (sent[0].thread, changedOn) << "sent from the thread that made the change";
    }
}

namespace
{
// Holds the process's ticker inside a tick, before the hand-over of any instance made after it: what a host
// thread parks meanwhile waits, while the message thread goes on.
class HeldTick : private KOV::ProcessTicker::Client
{
public:
    HeldTick() { ticker->add (*this, KOV::ProcessTicker::Stage::handOver); }
    ~HeldTick() override
    {
        // Releasing first lets a tick blocked in onTick end before this client is removed.
        release();
        ticker->remove (*this);
    }

    // Returns once the ticker is held inside a tick.
    bool hold()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            holding = true;
        }
        ticker->wake();
        std::unique_lock<std::mutex> l (lock);
        // Waits at most 5 s for onTick to report that it is inside the held tick; false means the
        // ticker never got there.
        return changed.wait_for (l, std::chrono::seconds (5), [this] { return inside; });
    }

    // Lets the held tick go on, and returns once it has ended (every client has had its turn in it).
    bool release()
    {
        juce::int64 ticksBefore = 0;
        {
            const std::lock_guard<std::mutex> l (lock);
            if (! inside)
                return true;
            // The tick count is read under the lock before holding clears, so the wait below ends
            // only after this held tick has finished.
            ticksBefore = ticker->getTicksRun();
            holding = false;
        }
        changed.notify_all();
        return TestSupport::waitFor ([&] { return ticker->getTicksRun() > ticksBefore; });
    }

private:
    KOV::ProcessTicker::TimePoint onTick (KOV::ProcessTicker::TimePoint) override
    {
        std::unique_lock<std::mutex> l (lock);
        if (holding)
        {
            inside = true;
            changed.notify_all();
            // Blocks the ticker's thread here until release clears holding, so later turns in this
            // tick wait too.
            changed.wait (l, [this] { return ! holding; });
            inside = false;
        }
        return KOV::ProcessTicker::never;
    }

    const std::shared_ptr<KOV::ProcessTicker> ticker = KOV::ProcessTicker::getShared();
    std::mutex lock;
    std::condition_variable changed;
    // holding is the test thread's request and inside is the ticker's answer; both are read and
    // written under lock.
    bool holding = false, inside = false;
};
} // namespace

// A change a host thread hands over reaches the device after whatever the message thread does with the same
// control meanwhile; what leaves last for a control is the parameter's last value, and a value the device or
// another instance set is not sent back.
TEST (Instances, AChangeHandedOverNeverOvertakesALaterOneOfTheSameControl)
{
    struct Case
    {
        const char* meanwhile;
        std::function<void (KOV::PluginProcessor&)> onMessageThread;
        float finalValue;
        bool sentAgain; // the last value leaves from this instance after the host's change
    };
    // Each case changes control 5 on the message thread while the host's 55 is parked. A user's 66
    // must be sent again after it; the device's flagged 70 and a peer's 77 must not be sent at
    // all.
    const Case cases[] = {
        { "the user sets it", [] (KOV::PluginProcessor& p) { userSets (p, "5", 66.0f); }, 66.0f, true },
        { "the device sets it", [] (KOV::PluginProcessor& p) {
              deliverKnobs (p, knobsReport ({ 0, 0, 0, 0, 0, 70 }, { false, false, false, false, false, true }));
          }, 70.0f, false },
        { "another instance sets it", [] (KOV::PluginProcessor& p) { p.applyPeerKnobChange (deviceA, 5, 77.0f); },
          77.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.meanwhile);
        HeldTick tick; // before the instance: its turn comes before the instance's hand-over
        auto a = makeInstance (deviceA);
        endInitialSync (*a);

        // The ticker is stalled first, so the host's change stays parked through the
        // message-thread change.
        ASSERT_TRUE (tick.hold());
        std::thread host ([&] { userSets (*a, "5", 55.0f); });
        host.join();
        c.onMessageThread (*a);
        // Releasing lets the hand-over run now, after the later change, and it must not overwrite
        // it.
        ASSERT_TRUE (tick.release());
        TestSupport::pumpMessages (20);

        EXPECT_NEAR (plainValue (*a, "5"), c.finalValue, 1e-3);
        std::vector<float> sent;
        for (const auto& s : recorder (*a).sent())
            if (s.id == "5")
                sent.push_back (s.value);
        if (c.sentAgain)
        {
            ASSERT_FALSE (sent.empty());
            EXPECT_NEAR (sent.back(), c.finalValue, 1e-3);
        }
        else
        {
            // The text after << is built only when the expectation fails, and then sent is not
            // empty, so back() is valid there.
            EXPECT_TRUE (sent.empty()) << "last sent: " << sent.back();
        }
    }
}
