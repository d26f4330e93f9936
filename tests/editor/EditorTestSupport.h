#pragma once

#include "support/TemporaryFolder.h"
#include "plugin/PluginProcessor.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace juce
{
// Readable sizes and rectangles in failure messages.
template <typename T>
void PrintTo (const Point<T>& p, std::ostream* os) { *os << p.toString(); }
template <typename T>
void PrintTo (const Rectangle<T>& r, std::ostream* os) { *os << r.toString(); }
} // namespace juce

namespace EditorTest
{
// Points the editor settings file at a fresh folder for one test (the environment's XDG_CONFIG_HOME), and
// back afterwards. Open no editor across its end: the process's settings object keeps the folder it found.
struct ScopedConfigFolder
{
    ScopedConfigFolder()
    {
        folder = TestSupport::makeTemporaryFolder ("morvex-editor-config").value();
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedConfigFolder()
    {
        if (previous.isNotEmpty())
            ::setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
        folder.deleteRecursively();
    }

    juce::File settingsFile() const { return folder.getChildFile ("MORVEX").getChildFile ("MORVEX.settings"); }

    // Writes the file as a user's earlier session left it.
    void store (const juce::String& scaleText) const
    {
        settingsFile().getParentDirectory().createDirectory();
        juce::XmlElement root ("PROPERTIES");
        auto* value = root.createNewChildElement ("VALUE");
        value->setAttribute ("name", "scaleFactor");
        value->setAttribute ("val", scaleText);
        ASSERT_TRUE (root.writeTo (settingsFile()));
    }

    // The stored text, empty when there is no file or no key.
    juce::String stored() const
    {
        const auto xml = juce::parseXML (settingsFile());
        if (xml == nullptr)
            return {};
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "scaleFactor")
                return value->getStringAttribute ("val");
        return {};
    }

    juce::File folder;
    juce::String previous;
};

// A processor as the VST 2 wrapper makes it.
inline std::unique_ptr<KOV::PluginProcessor> makeProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    return std::make_unique<KOV::PluginProcessor>();
}

inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()), std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
}

// The bounding box of the pixels inside area where two renderings differ by more than threshold.
inline juce::Rectangle<int> differenceBox (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area,
                                           int threshold = 24)
{
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > threshold)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    if (left == INT_MAX)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}

// Keeps a PNG under MORVEX_SCREENSHOT_DIR when it is set.
inline void keepScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("MORVEX_SCREENSHOT_DIR", {});
    if (folder.isEmpty())
        return;
    juce::File (folder).createDirectory();
    const auto file = juce::File (folder).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace EditorTest
