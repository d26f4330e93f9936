// Renders the windows and the pictures put together as the editor places them. Set
// MORVEX_SCREENSHOT_DIR to keep the PNG files for a look.
#include "support/JuceTestEnvironment.h"

#include "WindowTestHelpers.h"
#include "gui/AboutUs.h"
#include "gui/BackgroundImage.h"
#include "gui/InfoWindow.h"
#include "gui/MorvaImageManager.h"

namespace
{
void keep (const juce::Image& image, const char* name)
{
    ASSERT_TRUE (image.isValid());
    const auto folder = juce::SystemStats::getEnvironmentVariable ("MORVEX_SCREENSHOT_DIR", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// The editor's picture layout: plate behind, knobs and switches over it, the meter and its needle.
class PanelMock : public juce::Component
{
public:
    PanelMock() : background (*images.getBackgroundImage())
    {
        addAndMakeVisible (background);
        setSize (2587, 510);
        background.setBounds (61, 50, 2465, 404);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        g.setGradientFill ({ juce::Colour (0xff121817), 0, 0, juce::Colour (0xff222a27), 61, 0, false });
        g.fillRect (0, 0, 61, 510);
        g.setGradientFill ({ juce::Colour (0xff222a27), 2526, 0, juce::Colour (0xff121817), 2587, 0, false });
        g.fillRect (2526, 0, 61, 510);
    }

    void paintOverChildren (juce::Graphics& g) override
    {
        struct Place { int x, y; };
        const Place knobs[] = { { 363, 71 }, { 647, 71 }, { 925, 71 }, { 1205, 71 }, { 1485, 71 },
                                { 503, 251 }, { 787, 251 }, { 1067, 251 }, { 1348, 251 } };
        const Place switches[] = { { 215, 126 }, { 215, 300 }, { 316, 300 }, { 1644, 300 } };
        const int frames[] = { 0, 89, 179 };

        const auto& strip = *images.knobFilmstrip;
        for (int i = 0; i < 9; ++i)
            g.drawImage (strip, knobs[i].x + 61, knobs[i].y, 194, 179, 0, frames[i % 3] * 250, 250, 250);
        for (int i = 0; i < 4; ++i)
        {
            const auto& picture = (i % 2 == 0) ? *images.switchNormalImage : *images.switchDownImage;
            g.drawImage (picture, switches[i].x + 61, switches[i].y, 80, 80, 0, 0, 236, 236);
        }
        const auto& meter = *images.getMeterImage (0);
        g.drawImage (meter, 1807, 28, 288, 298, 0, 0, meter.getWidth(), meter.getHeight());

        // Needle at the meter value 128 as the needle component would draw it.
        g.saveState();
        g.reduceClipRegion (1858, 89, 188, 96);
        const auto angle = 0.2803711f;
        const juce::Point<float> pivot (1858.0f + 94.0f, 89.0f + 124.8f);
        const juce::Point<float> tip (pivot.x + std::sin (angle) * 108.48f, pivot.y - std::cos (angle) * 108.48f);
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawLine ({ pivot, tip }, 1.5f);
        g.restoreState();

        g.setColour (juce::Colour (0xff141a18)); // where the preset panel and status bar go
        g.fillRect (0, 0, 2587, 50);
        g.fillRect (0, 454, 2587, 56);
    }

    MorvaImageManager images;
    KOV::BackgroundImage background;
};
} // namespace

TEST (Screenshots, PanelAndWindows)
{
    PanelMock panel;
    keep (panel.createComponentSnapshot (panel.getLocalBounds()), "panel.png");

    juce::Component::SafePointer<InfoWindow> question =
        new InfoWindow ("Device", "Discard current settings?", "Connect anyway", "Cancel", [] (bool) {});
    TestSupport::pumpMessages (50);
    auto* questionContent = question->getContentComponent();
    keep (questionContent->createComponentSnapshot (questionContent->getLocalBounds()), "info-window.png");
    question->closeButtonPressed();

    juce::Component::SafePointer<InfoWindow> notice = new InfoWindow ("IP Address", "Device IP: 10.77.0.5");
    auto* noticeContent = notice->getContentComponent();
    keep (noticeContent->createComponentSnapshot (noticeContent->getLocalBounds()), "info-window-short.png");
    notice->closeButtonPressed();

    juce::Component::SafePointer<AboutUs> about =
        new AboutUs ("About Us", juce::Colours::black, "MVX0012345", "2.2.0", "Device Serial: ");
    auto* aboutContent = about->getContentComponent();
    keep (aboutContent->createComponentSnapshot (aboutContent->getLocalBounds()), "about.png");
    about->closeButtonPressed();

    EXPECT_EQ (question, nullptr);
    EXPECT_EQ (notice, nullptr);
    EXPECT_EQ (about, nullptr);
}
