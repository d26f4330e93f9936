#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

// Hands the editor its pictures. Decoded pictures live in the framework's image cache, keyed by the
// address of their embedded bytes, so every editor of the process shares one decoded copy. Once the last
// editor's pictures are gone, the cache lets them go and the memory their decoding left free is given back.
class ImageManager
{
public:
    // Message thread, both.
    ImageManager();
    virtual ~ImageManager();

    virtual juce::Image* getBackgroundImage() = 0;
    virtual juce::Image* getMeterImage (int index) = 0;
    virtual int getNumMeterImages() = 0;

    // Takes an embedded picture from the image cache, decoding it on first use.
    static std::unique_ptr<juce::Image> loadImage (const void* data, int size);

    // How long the pictures stay decoded after the last editor went, for one opened again soon.
    static constexpr int keepPicturesMs = 6000;

    std::unique_ptr<juce::Image> knobFilmstrip;
    std::unique_ptr<juce::Image> switchNormalImage;
    std::unique_ptr<juce::Image> switchDownImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageManager)
};
