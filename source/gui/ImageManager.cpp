#include "gui/ImageManager.h"

#include <BinaryData.h>

ImageManager::ImageManager()
{
    knobFilmstrip = loadImage (BinaryData::Potiv2_png, BinaryData::Potiv2_pngSize);
    switchNormalImage = loadImage (BinaryData::KnobOff_png, BinaryData::KnobOff_pngSize);
    switchDownImage = loadImage (BinaryData::KnobOn_png, BinaryData::KnobOn_pngSize);
}

ImageManager::~ImageManager()
{
    switchDownImage.reset();
    switchNormalImage.reset();
    knobFilmstrip.reset();
}

std::unique_ptr<juce::Image> ImageManager::loadImage (const void* data, int size)
{
    // The cache is keyed by the data's address, which is what we want for embedded bytes.
    return std::make_unique<juce::Image> (juce::ImageCache::getFromMemory (data, size));
}
