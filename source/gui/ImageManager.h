#pragma once

#include <JuceHeader.h>

#include <memory>

// Hands the editor its pictures. Decoded pictures live in the framework's image cache, keyed by the
// address of their embedded bytes, so every editor of the process shares one decoded copy.
class ImageManager
{
public:
    ImageManager();
    virtual ~ImageManager();

    virtual juce::Image* getBackgroundImage() = 0;
    virtual juce::Image* getMeterImage (int index) = 0;
    virtual int getNumMeterImages() = 0;

    // Takes an embedded picture from the image cache, decoding it on first use.
    static std::unique_ptr<juce::Image> loadImage (const void* data, int size);

    std::unique_ptr<juce::Image> knobFilmstrip;
    std::unique_ptr<juce::Image> switchNormalImage;
    std::unique_ptr<juce::Image> switchDownImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageManager)
};
