#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KOV
{
// The front-plate picture, stretched to the component and buffered so repaints don't rescale it.
class BackgroundImage : public juce::Component
{
public:
    explicit BackgroundImage (const juce::Image& picture);

    void paint (juce::Graphics& g) override;

private:
    std::unique_ptr<juce::Image> image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundImage)
};
} // namespace KOV
