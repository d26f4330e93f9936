// Photographs the real front panel and the message and about windows, and checks on each photograph that every
// part of it shows, in its own place: hiding the part changes the picture there and nowhere else (a part whose
// picture is missing or that another part covers fails; the places themselves are pinned in tests/editor). Set
// MORVEX_SCREENSHOT_DIR to keep the PNG files for a look.
#include "support/JuceTestEnvironment.h"
#include "support/X11TestTools.h"

#include "editor/EditorTestSupport.h"
#include "gui/AboutUs.h"
#include "gui/InfoWindow.h"
#include "gui/EditorSizeLimits.h"
#include "gui/WrappedMorvaEditor.h"

#include <vector>

using EditorTest::differenceBox;
using EditorTest::keepScreenshot;
using EditorTest::snapshot;

namespace
{
// photo is root as it is; slack widens each part's box for the smoothing of a scaled picture.
void expectEachPartShowsInItsPlace (juce::Component& root, const juce::Image& photo,
                                    const std::vector<juce::Component*>& parts, int slack)
{
    ASSERT_TRUE (photo.isValid());
    // A part outside its parent's bounds shows nothing: the sizes tell that apart from a part that paints nothing.
    SCOPED_TRACE ("photographed " + root.getBounds().toString().toStdString() + ", photo "
                  + std::to_string (photo.getWidth()) + " x " + std::to_string (photo.getHeight()));
    for (size_t i = 0; i < parts.size(); ++i)
    {
        auto* part = parts[i];
        ASSERT_NE (part, nullptr);
        SCOPED_TRACE ("part " + std::to_string (i) + " at " + part->getBounds().toString().toStdString());
        ASSERT_TRUE (part->isVisible());
        part->setVisible (false);
        const auto without = snapshot (root);
        part->setVisible (true);

        const auto place = root.getLocalArea (part->getParentComponent(), part->getBounds()).expanded (slack);
        const auto changed = differenceBox (photo, without, photo.getBounds());
        if (changed.isEmpty())
            ADD_FAILURE() << "the part shows nothing";
        else
            EXPECT_TRUE (place.contains (changed)) << "changed " << changed.toString() << ", placed at " << place.toString();
    }
}

std::vector<juce::Component*> childrenOf (juce::Component& c)
{
    std::vector<juce::Component*> children;
    for (auto* child : c.getChildren())
        if (child->isVisible())
            children.push_back (child);
    return children;
}
} // namespace

TEST (Screenshots, FrontPanelShowsEachPartInItsPlaceAtFullAndHalfSize)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    auto processor = std::make_unique<KOV::PluginProcessor>();
    std::unique_ptr<WrappedMorvaEditor> editor (dynamic_cast<WrappedMorvaEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);

    // Connected: the controls live, the address in the status line, the needle off its rest.
    auto root = processor->apvts.state;
    root.setProperty (StateIds::DEVICE_IP, "10.77.0.5", nullptr);
    root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);
    root.setProperty (StateIds::CONNECTION, true, nullptr);
    root.setProperty (StateIds::UDP_CONNECTED, true, nullptr);
    auto& panel = editor->getFrontPanel();
    panel.getNeedle().targetValue = 128.0f;
    TestSupport::pumpMessages (500);

    std::vector<juce::Component*> parts { &panel.getStatusBar(), &panel.getPlate(), &panel.getMeter(),
                                          &panel.getNeedle(), &panel.getPresetPanel() };
    for (auto* knob : panel.getKnobs())
        parts.push_back (knob);
    for (auto* button : panel.getSwitches())
        parts.push_back (button);
    ASSERT_EQ (parts.size(), 18u);

    for (const double scale : { 1.0, 0.5 })
    {
        SCOPED_TRACE (scale);
        const auto size = EditorSizeLimits::sizeForScale (scale);
        editor->setSize (size.x, size.y);
        const auto photo = snapshot (*editor);
        keepScreenshot (photo, "panel-" + juce::String (scale, 1) + ".png");
        expectEachPartShowsInItsPlace (*editor, photo, parts, scale < 1.0 ? 2 : 1);
    }

    editor.reset();
    processor.reset();
}

TEST (Screenshots, MessageAndAboutWindowsShowEachPartInItsPlace)
{
    const auto check = [] (juce::DocumentWindow* window, const char* file)
    {
        ASSERT_NE (window, nullptr);
        juce::Component::SafePointer<juce::DocumentWindow> safe (window);
        auto& content = *window->getContentComponent();
        // Photographed at the size the window was given, once the server shows it: a window manager places it only
        // when it gets to it, and a configure event read before then gives the window the server's size of the
        // moment.
        const auto given = content.getBounds();
        X11TestTools::Connection x;
        ASSERT_TRUE (x.isOpen());
        ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&]
        {
            return x.isViewable ((X11TestTools::WindowId) window->getWindowHandle()) && content.getBounds() == given;
        }, 5000)) << file << ": shown at " << content.getBounds().toString() << ", given " << given.toString();
        TestSupport::pumpMessages (50);
        const auto photo = snapshot (content);
        keepScreenshot (photo, file);
        const auto parts = childrenOf (content);
        EXPECT_FALSE (parts.empty()) << file;
        expectEachPartShowsInItsPlace (content, photo, parts, 1);
        window->closeButtonPressed();
        EXPECT_EQ (safe, nullptr) << file;
    };

    check (new InfoWindow ("Device", "Discard current settings?", "Connect anyway", "Cancel", [] (bool) {}),
           "info-window.png");
    check (new InfoWindow ("IP Address", "Device IP: 10.77.0.5"), "info-window-short.png");
    check (new AboutUs ("About Us", juce::Colours::black, "MVX0012345", "2.2.0", "Device Serial: "), "about.png");
}
