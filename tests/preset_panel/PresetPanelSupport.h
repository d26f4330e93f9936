#pragma once

#include "plugin/PluginProcessor.h"
#include "gui/PresetPanel.h"
#include "platform/WindowSystem.h"
#include "support/JuceTestEnvironment.h"

#include <memory>

namespace PresetPanelTest
{
// A processor (only its preset manager is used) and a presets folder emptied for each test.
class PanelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        processor = std::make_unique<KOV::PluginProcessor>();
        presets().presetsDir.deleteRecursively();
        presets().presetsDir.createDirectory();
    }

    void TearDown() override
    {
        presets().presetsDir.deleteRecursively();
        processor.reset();
    }

    Service::PresetManager& presets() { return *processor->presetManager; }
    juce::String current() { return presets().presetName.toString(); }
    juce::File dir() { return presets().presetsDir; }

    // Saves a preset whose Low Boost value tells it apart.
    void makePreset (const juce::String& name, float lowBoost)
    {
        setLowBoost (lowBoost);
        presets().savePreset (name);
    }

    void setLowBoost (float plain)
    {
        auto* p = processor->apvts.getParameter ("1");
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float lowBoost() { return processor->apvts.getRawParameterValue ("1")->load(); }

    // No preset current, and the state holds no trace of the last save.
    void forgetCurrent() { presets().presetName = juce::String(); }

    std::unique_ptr<KOV::PluginProcessor> processor;
};

// Puts a component on the desktop at (0, 0) and clicks on its children as the mouse would.
class OnDesktop
{
public:
    explicit OnDesktop (juce::Component& c) : component (c)
    {
        Platform::prepareWindowSystem(); // as the editor's creation does in a host
        component.setTopLeftPosition (0, 0);
        component.addToDesktop (0);
        component.setVisible (true);
        TestSupport::pumpMessages (100);
    }

    ~OnDesktop() { component.removeFromDesktop(); }

    void click (juce::Component& target)
    {
        auto* peer = component.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = component.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        for (auto mods : { juce::ModifierKeys(), left, juce::ModifierKeys() })
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
            TestSupport::pumpMessages (20);
        }
    }

private:
    juce::Component& component;
};

template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches = {})
{
    for (auto* child : parent.getChildren())
        if (auto* c = dynamic_cast<Type*> (child); c != nullptr && (! matches || matches (*c)))
            return c;
    return nullptr;
}

inline juce::TextButton& textButton (juce::Component& panel, const juce::String& text)
{
    auto* b = findChild<juce::TextButton> (panel, [&] (juce::TextButton& t) { return t.getButtonText() == text; });
    jassert (b != nullptr);
    return *b;
}

inline juce::ComboBox& combo (juce::Component& panel)
{
    return *findChild<juce::ComboBox> (panel);
}

// The visible desktop windows other than the given ones (an open popup menu, a dialog).
inline juce::Array<juce::Component*> otherDesktopWindows (std::initializer_list<juce::Component*> known)
{
    juce::Array<juce::Component*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->isVisible() && std::find (known.begin(), known.end(), c) == known.end())
            found.add (c);
    return found;
}

inline void keepScreenshot (const juce::Image& image, const char* name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("MORVEX_SCREENSHOT_DIR", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace PresetPanelTest
