// The front panel following the state tree: connection display, override LEDs, meter, notices, settings pages.
#include "EditorTestSupport.h"

#include "gui/DeviceSettingsComponent.h"
#include "gui/LabeledSlider.h"
#include "gui/PlugInSettingsComponent.h"
#include "gui/WrappedMorvaEditor.h"

#include <future>
#include <stdexcept>
#include <thread>

using namespace EditorTest;

namespace
{
// Each test gets a fresh processor and the editor it creates, so state written by one test never
// reaches another. Notices are windows on the desktop rather than children of the editor (a notice
// outlives its editor in ArbitrationReasonsShowOneNoticeAtATime), so they need their own cleanup.
class EditorFixture : public ::testing::Test
{
protected:
    // If the processor's editor is not a WrappedMorvaEditor, the cast yields null and the fatal
    // assertion makes gtest skip the test body, so no test dereferences a null wrapper.
    void SetUp() override
    {
        processor = makeProcessor();
        wrapper.reset (dynamic_cast<WrappedMorvaEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (wrapper, nullptr);
    }

    // Notices are closed first because nothing else removes them from the desktop. The editor is
    // released before the processor whose state tree it reads.
    void TearDown() override
    {
        closeNotices();
        wrapper.reset();
        processor.reset();
    }

    // Counts down so that closing a window, if that takes it off the desktop list, cannot shift a
    // window that has not been visited yet.
    static void closeNotices()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* w = dynamic_cast<InfoWindow*> (desktop.getComponent (i)))
                w->closeButtonPressed();
    }

    // Counts every InfoWindow on the desktop, whichever editor opened it, so a notice left over
    // from another editor would also be counted.
    static int noticeCount()
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            n += dynamic_cast<InfoWindow*> (desktop.getComponent (i)) != nullptr ? 1 : 0;
        return n;
    }

    MorvaEditor& panel() { return wrapper->getFrontPanel(); }
    juce::ValueTree root() { return processor->apvts.state; }

    // Maps a parameter ID to a knob by index, which relies on getKnobs() keeping the order of
    // knobDefinitions. An unknown ID throws, and gtest reports the escaped exception as a failure
    // of the test.
    KOV::SliderWithOverrideLED& knob (const juce::String& id)
    {
        for (int i = 0; i < processor->knobDefinitions.size(); ++i)
            if (processor->knobDefinitions[i]->parameterID.getParamID() == id)
                return *panel().getKnobs()[i];
        throw std::runtime_error ("no knob");
    }

    // Returns an invalid tree when no direct child of the root has that "id".
    juce::ValueTree paramNode (const juce::String& id) { return root().getChildWithProperty ("id", id); }

    // These values give connection state 2 in the connection table (address set, not searching,
    // both links up), the only state in which the controls are enabled and drawn at full alpha.
    void connect()
    {
        auto r = root();
        r.setProperty (StateIds::DEVICE_IP, "10.77.0.5", nullptr);
        r.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);
        r.setProperty (StateIds::CONNECTION, true, nullptr);
        r.setProperty (StateIds::UDP_CONNECTED, true, nullptr);
    }

    // Creates the MANUAL_OVERRIDE child on first use, then sets a property of the same name on it.
    // ValueTree only notifies when a value changes, so repeating the current flag sends no
    // notification.
    void setOverride (const juce::String& id, bool flag)
    {
        auto node = paramNode (id);
        auto child = node.getChildWithName (StateIds::MANUAL_OVERRIDE);
        if (! child.isValid())
        {
            child = juce::ValueTree (StateIds::MANUAL_OVERRIDE);
            node.appendChild (child, nullptr);
        }
        child.setProperty (StateIds::MANUAL_OVERRIDE, flag, nullptr);
    }

    // Both are released explicitly in TearDown, so their declaration order does not decide the
    // order of destruction.
    std::unique_ptr<KOV::PluginProcessor> processor;
    std::unique_ptr<WrappedMorvaEditor> wrapper;
};
} // namespace

// Coordinates are in the panel's design units. For example, knob "8" sits 985 units right of and
// 180 units below knob "1", with the same 194 x 179 size.
TEST_F (EditorFixture, LayoutAndZOrderInDesignUnits)
{
    EXPECT_EQ (panel().getKnobs().size(), 9);
    EXPECT_EQ (panel().getSwitches().size(), 4);
    EXPECT_EQ (knob ("1").getBounds(), juce::Rectangle<int> (424, 71, 194, 179));
    EXPECT_EQ (knob ("8").getBounds(), juce::Rectangle<int> (1409, 251, 194, 179));
    EXPECT_EQ (panel().getSwitches()[0]->getBounds(), juce::Rectangle<int> (276, 126, 80, 80));
    EXPECT_EQ (panel().getSwitches()[3]->getBounds(), juce::Rectangle<int> (1705, 300, 80, 80));
    EXPECT_EQ (panel().getPlate().getBounds(), juce::Rectangle<int> (61, 50, 2465, 404));
    EXPECT_EQ (panel().getStatusBar().getBounds(), juce::Rectangle<int> (0, 454, 2587, 56));
    EXPECT_EQ (panel().getMeter().getBounds(), juce::Rectangle<int> (1807, 28, 288, 298));
    EXPECT_EQ (panel().getNeedle().getBounds(), juce::Rectangle<int> (1858, 89, 188, 96));

    // Back to front: status bar, plate, knobs, switches, meter, needle, preset panel.
    const auto& children = panel().getChildren();
    // Eighteen children: status bar at 0, plate at 1, knobs at 2 to 10, switches at 11 to 14, then
    // meter, needle and preset panel, so the preset panel paints last, on top.
    ASSERT_EQ (children.size(), 1 + 1 + 9 + 4 + 1 + 1 + 1);
    EXPECT_EQ (children[0], &panel().getStatusBar());
    EXPECT_EQ (children[1], &panel().getPlate());
    EXPECT_EQ (children[2], panel().getKnobs()[0]);
    EXPECT_EQ (children[11], panel().getSwitches()[0]);
    EXPECT_EQ (children[15], &panel().getMeter());
    EXPECT_EQ (children[16], &panel().getNeedle());
    EXPECT_EQ (children[17], &panel().getPresetPanel());
    EXPECT_EQ (panel().getPresetPanel().getBounds(), juce::Rectangle<int> (0, 0, 2587, 50));

    // Before any address arrives, the meter image index is 0 and the status bar shows no IP text.
    EXPECT_EQ ((int) root()["meterImageNumber"], 0);
    EXPECT_EQ (panel().getStatusBar().getIpText(), "");
}

// Column 2586 is the last of the 2587-unit width, so both outer columns are checked. Column 60
// lies just left of the plate, which starts at 61.
TEST_F (EditorFixture, PanelPixelsAtTheSidesAndTheStatusLine)
{
    const auto image = snapshot (panel());
    EXPECT_EQ (image.getPixelAt (0, 200), juce::Colour (0xff121817));
    EXPECT_EQ (image.getPixelAt (2586, 200), juce::Colour (0xff121817));
    EXPECT_LE (channelDistance (image.getPixelAt (60, 200), juce::Colour (0xff222a27)), 2);
    // Searching at first: the amber LED in the status line.
    EXPECT_EQ (image.getPixelAt (87, 454 + 28), juce::Colour (0xffe0891f));
}

// Status 2 needs a non-blank address, searching off and both links up. Searching with an address
// gives 1, a blank or all-space address gives 0, and either link down gives 0. The last row
// repeats the first to show that leaving state 0 enables the controls again.
TEST_F (EditorFixture, ConnectionTableDrivesTheStatusAndTheControls)
{
    struct Case { const char* ip; bool searching, connection, udp; int status; };
    const Case cases[] = {
        { "10.77.0.5", false, true, true, 2 },
        { "10.77.0.5", true, true, true, 1 },
        { "", true, false, false, 1 },
        { "", false, true, true, 0 },
        { "   ", false, true, true, 0 },
        { "10.77.0.5", false, true, false, 0 },
        { "10.77.0.5", false, false, true, 0 },
        { "10.77.0.5", false, true, true, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("ip '") + c.ip + "' searching " + juce::String ((int) c.searching) + " connection "
                      + juce::String ((int) c.connection) + " udp " + juce::String ((int) c.udp));
        auto r = root();
        r.setProperty (StateIds::DEVICE_IP, c.ip, nullptr);
        r.setProperty (StateIds::DEVICE_FINDER_SEARCHING, c.searching, nullptr);
        r.setProperty (StateIds::CONNECTION, c.connection, nullptr);
        r.setProperty (StateIds::UDP_CONNECTED, c.udp, nullptr);

        EXPECT_EQ (panel().getStatusBar().getConnectionState(), c.status);
        const bool enabled = c.status == 2;
        const float alpha = enabled ? 1.0f : 0.5f; // kept in 8 bits by the framework
        // Knobs, meter and needle fade to half alpha when not connected. Switches are disabled but
        // stay at full alpha.
        for (auto* k : panel().getKnobs())
        {
            EXPECT_EQ (k->isEnabled(), enabled);
            EXPECT_NEAR (k->getAlpha(), alpha, 1.0f / 255);
        }
        for (auto* b : panel().getSwitches())
        {
            EXPECT_EQ (b->isEnabled(), enabled);
            EXPECT_NEAR (b->getAlpha(), 1.0f, 1.0f / 255);
        }
        EXPECT_NEAR (panel().getMeter().getAlpha(), alpha, 1.0f / 255);
        EXPECT_NEAR (panel().getNeedle().getAlpha(), alpha, 1.0f / 255);
        EXPECT_EQ (panel().getNeedle().isEnabled(), enabled);
        EXPECT_EQ (panel().getPlate().isEnabled(), enabled);
    }
}

// A new processor starts with the finder searching, so the first editor opens in state 1.
TEST_F (EditorFixture, AnEditorOpenedWhileSearchingShowsSearchingWithFadedControls)
{
    EXPECT_TRUE ((bool) root()[StateIds::DEVICE_FINDER_SEARCHING]);
    EXPECT_EQ (panel().getStatusBar().getConnectionState(), 1);
    for (auto* k : panel().getKnobs())
        EXPECT_FALSE (k->isEnabled());
    EXPECT_NEAR (panel().getNeedle().getAlpha(), 0.5f, 1.0f / 255);
}

// The writer runs on another thread while this thread only waits on the future. If the editor
// blocked on the message thread, the wait_for would time out instead of returning ready.
TEST_F (EditorFixture, ChangesFromAnotherThreadArePostedAndNeverWaitForTheMessageThread)
{
    // The message thread waits for the writer, as it does for a host's own threads: nothing may wait back.
    ASSERT_EQ (panel().getStatusBar().getConnectionState(), 1);
    auto writer = std::async (std::launch::async, [this]
    {
        root().setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);
        setOverride ("5", true);
        root().setProperty (StateIds::ARBITRATION_REASON, "Taken by another instance", nullptr);
    });
    ASSERT_EQ (writer.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    // Right after the writer finishes, none of its three changes is visible yet, because they only
    // take effect once the message loop delivers them.
    EXPECT_EQ (panel().getStatusBar().getConnectionState(), 1); // not yet: posted
    EXPECT_FALSE (knob ("5").isOverrideShown());
    EXPECT_EQ (noticeCount(), 0);

    // With searching off and no address set, the table gives state 0. The same delivery applies
    // the override and opens the single notice.
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([this] { return panel().getStatusBar().getConnectionState() == 0; }, 2000));
    EXPECT_TRUE (knob ("5").isOverrideShown());
    EXPECT_FALSE (knob ("5").slider.isEnabled());
    EXPECT_EQ (noticeCount(), 1);
}

TEST_F (EditorFixture, AWriterHoldingTheMessageLockIsShownAtOnce)
{
    std::atomic<bool> done { false }, shownInside { false };
    // The lock can only be granted while the message loop runs, so this thread pumps messages
    // until the writer is done and joins it only afterwards.
    std::thread writer ([&]
    {
        const juce::MessageManagerLock lock;
        setOverride ("3", true);
        // While the writer holds the message lock, the override is applied synchronously and is
        // already visible before the lock is released.
        shownInside = knob ("3").isOverrideShown();
        done = true;
    });
    TestSupport::runMessageLoopUntil ([&] { return done.load(); }, 10000);
    writer.join();
    EXPECT_TRUE (shownInside);
}

TEST_F (EditorFixture, PostedChangesForAGoneEditorDoNothing)
{
    // The changes are posted before the editor goes away. Pumping messages afterwards delivers
    // them to no editor, and no notice may open.
    std::thread writer ([this]
    {
        auto r = root();
        r.setProperty (StateIds::DEVICE_IP, "10.77.0.5", nullptr);
        setOverride ("7", true);
        r.setProperty (StateIds::ARBITRATION_REASON, "Taken by another instance", nullptr);
    });
    writer.join();
    wrapper.reset();
    TestSupport::pumpMessages (50);
    EXPECT_EQ (noticeCount(), 0);
}

// The LED sits 2 units in from the knob's right and bottom edges. On a 194 x 179 knob that is 194
// - 2 - 10 = 182 and 179 - 2 - 10 = 167.
TEST_F (EditorFixture, OverrideLightsTheLedInTheCornerAndLocksTheKnob)
{
    auto& k = knob ("5");
    EXPECT_FALSE (k.isOverrideShown());
    setOverride ("5", true);
    EXPECT_TRUE (k.isOverrideShown());
    EXPECT_FALSE (k.slider.isEnabled());
    EXPECT_EQ (k.getLED().getBounds(), juce::Rectangle<int> (182, 167, 10, 10));

    // In the panel's pixels: red at the LED's centre, within the knob's box.
    {
        // Connecting first keeps the knob at full alpha, so the LED's red is not halved by the
        // disconnected fade.
        connect();
        const auto image = snapshot (panel());
        // The LED's centre in knob coordinates is (182 + 5, 167 + 5), offset by the knob's
        // position on the panel.
        const auto centre = k.getBounds().getTopLeft() + juce::Point<int> (187, 172);
        EXPECT_EQ (image.getPixelAt (centre.x, centre.y).getRed(), 255);
        EXPECT_LT (image.getPixelAt (centre.x, centre.y).getGreen(), 40);
    }

    // The parameter's value is no override.
    auto node = paramNode ("5");
    // Writing the parameter's value does not touch the flag child, so the LED stays lit.
    node.setProperty ("value", 100.0, nullptr);
    EXPECT_TRUE (k.isOverrideShown());
    setOverride ("5", true);
    EXPECT_TRUE (k.isOverrideShown());

    setOverride ("5", false);
    EXPECT_FALSE (k.isOverrideShown());
    EXPECT_TRUE (k.slider.isEnabled());

    // The LED follows the widget's size when shown.
    k.setSize (30, 20);
    // For a 30 x 20 widget the same 2-unit inset gives x = 30 - 2 - 10 = 18 and y = 20 - 2 - 10 =
    // 8.
    setOverride ("5", true);
    EXPECT_EQ (k.getLED().getBounds(), juce::Rectangle<int> (18, 8, 10, 10));
}

TEST_F (EditorFixture, OverridesAlreadyReportedShowWhenTheEditorOpensOrTheFlagArrivesWithItsNode)
{
    // The unit's first report creates the flag's node with the flag set: no property change.
    juce::ValueTree fresh (StateIds::MANUAL_OVERRIDE);
    fresh.setProperty (StateIds::MANUAL_OVERRIDE, true, nullptr);
    // The node arrives with its flag already set and no property change follows, so the LED must
    // react to the child being added.
    paramNode ("2").appendChild (fresh, nullptr);
    EXPECT_TRUE (knob ("2").isOverrideShown());

    // A reopened editor shows what the unit keeps reporting (the same flag again is no change).
    setOverride ("4", true);
    // Setting "4" to true again would send no notification, so the new editor has to read the
    // existing flags when it is built. Knob "6" was never flagged and stays dark.
    wrapper.reset();
    wrapper.reset (dynamic_cast<WrappedMorvaEditor*> (processor->createEditorIfNeeded()));
    EXPECT_TRUE (knob ("2").isOverrideShown());
    EXPECT_TRUE (knob ("4").isOverrideShown());
    EXPECT_FALSE (knob ("4").slider.isEnabled());
    EXPECT_FALSE (knob ("6").isOverrideShown());
}

TEST_F (EditorFixture, AfterAPresetLoadTheLedsAndTheAddressFollowTheNewTree)
{
    // The preset is saved before the address and the flag exist, so loading it drops both.
    processor->presetManager->savePreset ("Plain");
    root().setProperty (StateIds::DEVICE_IP, "10.77.0.5", nullptr);
    setOverride ("9", true);
    processor->presetManager->loadPreset ("Plain");
    TestSupport::pumpMessages (50);

    // The loaded tree has no flags: the unit's next report brings them.
    EXPECT_FALSE (knob ("9").isOverrideShown());
    setOverride ("9", true);
    EXPECT_TRUE (knob ("9").isOverrideShown());

    // An address written after the load reaches the status bar, which shows the editor now follows
    // the loaded tree.
    root().setProperty (StateIds::DEVICE_IP, "10.77.0.6", nullptr);
    TestSupport::pumpMessages (50);
    EXPECT_EQ (panel().getStatusBar().getIpText(), "10.77.0.6");
}

TEST_F (EditorFixture, CompMovesTheNeedleTargetAndAReopenedEditorStartsFromIt)
{
    // The target follows at once, while the shown value moves toward it over ticks; 50 is a
    // quarter of 200.
    root().setProperty (StateIds::COMP, 200, nullptr);
    EXPECT_EQ (panel().getNeedle().targetValue.load(), 200.0f);
    // It eases there tick by tick: past a quarter of the way within a few ticks, however late they come.
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return panel().getNeedle().getCurrentValue() > 50.0f; }, 5000))
        << panel().getNeedle().getCurrentValue();

    // A meter standing still repeats its value: a new editor starts from the one in the state.
    wrapper.reset();
    wrapper.reset (dynamic_cast<WrappedMorvaEditor*> (processor->createEditorIfNeeded()));
    // The repeated 200 is no change and sends no notification, so the new needle's target of 200
    // can only come from reading COMP when the editor was built.
    root().setProperty (StateIds::COMP, 200, nullptr);
    EXPECT_EQ (panel().getNeedle().targetValue.load(), 200.0f);
}

TEST_F (EditorFixture, ArbitrationReasonsShowOneNoticeAtATime)
{
    auto r = root();
    // An empty reason opens nothing. A second reason while a notice is open reuses it instead of
    // opening another.
    r.setProperty (StateIds::ARBITRATION_REASON, "", nullptr);
    EXPECT_EQ (noticeCount(), 0);
    r.setProperty (StateIds::ARBITRATION_REASON, "First reason", nullptr);
    ASSERT_NE (panel().getInfoWindow(), nullptr);
    EXPECT_EQ (panel().getInfoWindow()->getName(), "Device unavailable");
    r.setProperty (StateIds::ARBITRATION_REASON, "Second reason", nullptr);
    EXPECT_EQ (noticeCount(), 1);

    // After the close, getInfoWindow() returns null, so the next reason opens a new notice.
    panel().getInfoWindow()->closeButtonPressed();
    EXPECT_EQ (panel().getInfoWindow(), nullptr);
    r.setProperty (StateIds::ARBITRATION_REASON, "Third reason", nullptr);
    EXPECT_EQ (noticeCount(), 1);
    // Notices stay when the editor closes.
    wrapper.reset();
    EXPECT_EQ (noticeCount(), 1);
}

TEST_F (EditorFixture, MouseDragFlagOnlyForDragsOnThePanelItself)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Builds a synthetic event whose event component and originator are both the given component,
    // at the given point, with one click and no modifiers.
    const auto at = [&] (juce::Component& c, juce::Point<float> p)
    {
        return juce::MouseEvent (source, p, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    };
    EXPECT_FALSE ((bool) root()[StateIds::MOUSE_DRAG]);
    panel().mouseDrag (at (panel(), { 10.0f, 10.0f }));
    EXPECT_TRUE ((bool) root()[StateIds::MOUSE_DRAG]);
    panel().mouseUp (at (panel(), { 10.0f, 10.0f }));
    EXPECT_FALSE ((bool) root()[StateIds::MOUSE_DRAG]);
}

// The settings pages clamp values written to the tree and write them back as doubles, after a
// posted notification, hence the pump after each write.
TEST_F (EditorFixture, SettingsPagesKeepTheirPropertiesInRange)
{
    // Shortly after the editor opens, the brightness is 10.0 whatever it was.
    TestSupport::pumpMessages (50);
    EXPECT_TRUE (root()[StateIds::BRIGHTNESS_SCREEN_LED].isDouble());
    EXPECT_EQ ((double) root()[StateIds::BRIGHTNESS_SCREEN_LED], 10.0);

    struct Case { juce::Identifier id; juce::var written; double expected; };
    // Frame limit 30 becomes 10 and -2 becomes 0, and knob resolution 12.5 becomes 10. In-range
    // values stay as written.
    const Case cases[] = {
        { StateIds::LIMIT_FPS, 30, 10.0 },
        { StateIds::LIMIT_FPS, 5, 5.0 },
        { StateIds::LIMIT_FPS, -2, 0.0 },
        { StateIds::PLUGIN_SIZE, 4, 4.0 },
        { PlugInSettingsComponent::knobResolutionId, 12.5, 10.0 },
        { StateIds::BRIGHTNESS_SCREEN_LED, 200, 200.0 }, // the slider stands at 10 already: nothing moves
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id.toString() + " " + c.written.toString());
        root().setProperty (c.id, c.written, nullptr);
        TestSupport::pumpMessages (30);
        EXPECT_EQ ((double) root()[c.id], c.expected);
        // The type is checked only for rewritten values, because an accepted write keeps the var's
        // original type; for example, PLUGIN_SIZE stays the int 4.
        if (c.expected != (double) c.written)
        {
            EXPECT_TRUE (root()[c.id].isDouble());
        }
    }
}

// This test has no fixture and no editor, so each settings page runs alone against a bare
// processor's tree.
TEST (SettingsPages, ConstructionReadsOnlyPropertiesThatExist)
{
    auto p = makeProcessor();
    auto root = p->apvts.state;
    root.setProperty (StateIds::PLUGIN_SIZE, 4, nullptr);
    {
        PlugInSettingsComponent page (p->apvts);
        TestSupport::pumpMessages (30);
        // The page rewrites the existing int 4 as the double 4.0 but does not create properties
        // that are absent.
        EXPECT_TRUE (root[StateIds::PLUGIN_SIZE].isDouble());
        EXPECT_EQ ((double) root[StateIds::PLUGIN_SIZE], 4.0);
        EXPECT_FALSE (root.hasProperty (StateIds::LIMIT_FPS));
        EXPECT_FALSE (root.hasProperty (PlugInSettingsComponent::knobResolutionId));

        // A column of 220 x 80 items, 10 below one another.
        page.setSize (300, 400);
        for (int i = 0; i < 4; ++i)
        {
            const auto b = page.getChildComponent (i)->getBounds();
            // Rows start at y = 10 and repeat every 90 units, an 80-unit item plus a 10-unit gap:
            // 10, 100, 190, 280.
            EXPECT_EQ (b.getY(), 10 + 90 * i) << i;
            EXPECT_EQ (b.getWidth(), 220) << i;
            EXPECT_EQ (b.getHeight(), 80) << i;
            EXPECT_EQ (b.getX(), page.getChildComponent (0)->getX()) << i;
        }
    }

    // A page deleted before its notification writes nothing.
    root.setProperty (StateIds::BRIGHTNESS_SCREEN_LED, 3.0, nullptr);
    {
        // The page is destroyed before its posted notification runs. The fixture test shows the
        // brightness being forced to 10, but here the 3.0 must survive.
        DeviceSettingsComponent page (p->apvts);
    }
    TestSupport::pumpMessages (30);
    EXPECT_EQ ((double) root[StateIds::BRIGHTNESS_SCREEN_LED], 3.0);
}
