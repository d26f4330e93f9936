// The front panel against a simulated unit, inside the test's private network: what the unit does shows on
// the panel, and a knob dragged with the mouse reaches the unit.
#include "support/ConnTestSupport.h"
#include "editor/EditorTestSupport.h"
#include "gui/EditorSizeLimits.h"
#include "gui/WrappedMorvaEditor.h"

using namespace ConnTest;
using EditorTest::keepScreenshot;

namespace
{
struct Panel
{
    // At the design size, whatever the screen made the first opening: pixels are looked for in design units.
    explicit Panel (Instance& instance) : wrapper (dynamic_cast<WrappedMorvaEditor*> (instance.editor.get()))
    {
        EXPECT_NE (wrapper, nullptr);
        if (wrapper != nullptr)
            wrapper->setSize (2587, 510);
    }

    MorvaEditor& front() { return wrapper->getFrontPanel(); }
    int status() { return front().getStatusBar().getConnectionState(); }

    KOV::SliderWithOverrideLED& knob (KOV::PluginProcessor& p, const juce::String& id)
    {
        for (int i = 0; i < p.knobDefinitions.size(); ++i)
            if (p.knobDefinitions[i]->parameterID.getParamID() == id)
                return *front().getKnobs()[i];
        ADD_FAILURE() << "no knob " << id;
        return *front().getKnobs()[0];
    }

    bool controlsFaded()
    {
        for (auto* k : front().getKnobs())
            if (k->isEnabled() || std::abs (k->getAlpha() - 0.5f) > 0.01f)
                return false;
        return ! front().getNeedle().isEnabled() && std::abs (front().getMeter().getAlpha() - 0.5f) < 0.01f;
    }

    bool controlsLive()
    {
        for (auto* k : front().getKnobs())
            if (! k->isEnabled() || k->getAlpha() != 1.0f)
                return false;
        for (auto* b : front().getSwitches())
            if (! b->isEnabled())
                return false;
        return front().getNeedle().isEnabled();
    }

    // The whole editor as the host shows it, at its current scale.
    juce::Image picture() { return EditorTest::snapshot (*wrapper); }

    void screenshots (const juce::String& name)
    {
        const auto size = wrapper->getBounds();
        for (const double scale : { 1.0, 0.5 })
        {
            const auto s = EditorSizeLimits::sizeForScale (scale);
            wrapper->setSize (s.x, s.y);
            const auto image = picture();
            // The status LED's centre, at (87, 482) in design units.
            const auto led = image.getPixelAt ((int) (87.5 * scale), (int) (482.5 * scale));
            EXPECT_LE (EditorTest::channelDistance (led, Gui::StatusBar::ledColourFor (status())), 40) << name << " " << scale;
            keepScreenshot (image, "panel-" + name + "-" + juce::String (scale, 1) + ".png");
        }
        wrapper->setSize (size.getWidth(), size.getHeight());
    }

    WrappedMorvaEditor* wrapper;
};

bool knobsShowTheUnit (Panel& panel, Instance& instance, const DeviceSim::DeviceSimulator& device)
{
    for (int i = 1; i <= 9; ++i)
        if (std::abs (panel.knob (*instance.processor, juce::String (i)).slider.getValue() - device.control (i)) > 1e-3)
            return false;
    return true;
}
} // namespace

class FrontPanel : public ::testing::Test
{
protected:
    void connect (const std::string& address, int streamPort)
    {
        device = startDevice (address, "MVXPANEL01", streamPort, 300);
        ASSERT_NE (device, nullptr);
        instance = std::make_unique<Instance> (true);
        panel = std::make_unique<Panel> (*instance);
    }

    void TearDown() override
    {
        panel.reset();
        instance.reset();
        device.reset();
    }

    std::unique_ptr<DeviceSim::DeviceSimulator> device;
    std::unique_ptr<Instance> instance;
    std::unique_ptr<Panel> panel;
};

TEST_F (FrontPanel, FollowsTheUnitFromSearchingToConnectedToSilent)
{
    connect ("127.0.0.40", 50240);

    EXPECT_EQ (panel->status(), 1);
    EXPECT_EQ (Gui::StatusBar::wordFor (panel->status()), "Searching...");
    EXPECT_TRUE (panel->controlsFaded());
    panel->screenshots ("searching");

    // Connected, with the unit's knob positions.
    ASSERT_TRUE (waitUntil ([&] { return panel->status() == 2 && knobsShowTheUnit (*panel, *instance, *device); }));
    EXPECT_TRUE (panel->controlsLive());
    EXPECT_EQ (panel->front().getStatusBar().getIpText(), "127.0.0.40");
    for (int i = 0; i < panel->front().getSwitches().size(); ++i)
    {
        const auto id = instance->processor->buttonDefinitions[i]->parameterID.getParamID();
        EXPECT_EQ (panel->front().getSwitches()[i]->getToggleState(), device->control (id.getIntValue()) > 0.5) << id;
    }
    panel->screenshots ("connected");

    // A knob turned by hand at the unit moves on screen, lights its LED and cannot be moved meanwhile.
    auto& knob = panel->knob (*instance->processor, "3");
    device->setControl (3, 150.0);
    device->setOverride (3, true);
    ASSERT_TRUE (waitUntil ([&] { return std::abs (knob.slider.getValue() - 150.0) < 1e-3 && knob.isOverrideShown(); }));
    EXPECT_FALSE (knob.slider.isEnabled());
    EXPECT_TRUE (knob.isEnabled());
    {
        const auto image = panel->picture(); // at scale 1: the LED's centre is 187, 172 into the knob's box
        const auto centre = knob.getBounds().getTopLeft() + juce::Point<int> (187, 172);
        EXPECT_GT (image.getPixelAt (centre.x, centre.y).getRed(), 200);
        EXPECT_LT (image.getPixelAt (centre.x, centre.y).getGreen(), 60);
    }
    panel->screenshots ("override");

    device->setOverride (3, false);
    ASSERT_TRUE (waitUntil ([&] { return ! knob.isOverrideShown(); }));
    EXPECT_TRUE (knob.slider.isEnabled());
    EXPECT_NEAR (knob.slider.getValue(), 150.0, 1e-3);

    // The comp value moves the needle.
    device->setComp (200);
    ASSERT_TRUE (waitUntil ([&] { return panel->front().getNeedle().getCurrentValue() > 180.0f; }, 10000));
    EXPECT_EQ (panel->front().getNeedle().targetValue.load(), 200.0f);

    // The unit goes silent: faded controls, "No Device".
    device->setStreamPaused (true);
    ASSERT_TRUE (waitUntil ([&] { return panel->status() == 0; }, 15000));
    EXPECT_EQ (Gui::StatusBar::wordFor (panel->status()), "No Device");
    EXPECT_TRUE (panel->controlsFaded());
    panel->screenshots ("silent");
}

TEST_F (FrontPanel, AKnobDraggedWithTheMouseReachesTheUnit)
{
    connect ("127.0.0.41", 50241);
    ASSERT_TRUE (waitUntil ([&] { return panel->status() == 2 && knobsShowTheUnit (*panel, *instance, *device); }));
    TestSupport::pumpMessages (200);
    device->clearRequests();

    // On screen at half size, as a host window.
    auto& wrapper = *panel->wrapper;
    const auto half = EditorSizeLimits::sizeForScale (0.5);
    wrapper.setSize (half.x, half.y);
    wrapper.setTopLeftPosition (0, 0);
    wrapper.addToDesktop (0);
    wrapper.setVisible (true);
    auto* peer = wrapper.getPeer();
    ASSERT_NE (peer, nullptr);
    TestSupport::pumpMessages (200);

    auto& knob = panel->knob (*instance->processor, "3");
    const auto before = knob.slider.getValue();
    const auto start = wrapper.getLocalPoint (&knob.slider, knob.slider.getLocalBounds().getCentre()).toFloat();
    const auto send = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    send (start, {});
    send (start, left);
    for (int dy = 4; dy <= 40; dy += 4)
    {
        send (start - juce::Point<float> (0.0f, (float) dy), left);
        TestSupport::pumpMessages (10);
    }
    send (start - juce::Point<float> (0.0f, 40.0f), {});

    const auto after = knob.slider.getValue();
    EXPECT_GT (after, before + 30.0); // 40 window pixels are 80 panel pixels of vertical drag
    EXPECT_NEAR (instance->value ("3"), after, 1e-2);
    ASSERT_TRUE (waitUntil ([&] { return std::abs (device->control (3) - after) < 1e-2; }, 10000));
    EXPECT_FALSE ((bool) instance->root()[StateIds::MOUSE_DRAG]); // a press on a knob is not the panel's own

    wrapper.removeFromDesktop();
}

// A preset picked while the unit is still being looked for stops being the current preset once the unit is found
// (its own settings come in). The drop-down says so at once; before, it went on showing the preset, and a Delete
// then deleted nothing while the drop-down went blank as after a deletion.
TEST_F (FrontPanel, APresetPickedBeforeTheUnitIsFoundIsNoLongerShownOnceItIs)
{
    instance = std::make_unique<Instance> (true);
    panel = std::make_unique<Panel> (*instance);
    auto& presets = *instance->processor->presetManager;
    ASSERT_TRUE (presets.savePreset ("Before the unit").wasOk());
    const auto file = presets.getPresetFile ("Before the unit");
    presets.presetName = juce::String();
    // The editor's preset panel of the moment (a device change may build a new one) and its drop-down.
    const auto presetList = [&]() -> juce::ComboBox&
    {
        for (auto* c : panel->front().getPresetPanel().getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (c))
                return *box;
        ADD_FAILURE() << "no drop-down";
        static juce::ComboBox none;
        return none;
    };
    panel->front().getPresetPanel().refreshPresetList();
    presetList().setSelectedId (1, juce::sendNotificationSync); // the user picks it
    ASSERT_EQ (presets.presetName.toString(), "Before the unit");
    ASSERT_EQ (presetList().getText(), "Before the unit");

    device = startDevice ("127.0.0.42", "MVXPANEL02", 50242, 300);
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (waitUntil ([&] { return panel->status() == 2; }));
    TestSupport::pumpMessages (200);

    EXPECT_EQ (presets.presetName.toString(), "");
    EXPECT_EQ (presetList().getText(), "") << "the drop-down still shows a preset that is no longer current";
    file.deleteFile();
}
