#include "gui/ImageManager.h"

#include "platform/Platform.h"

#include <BinaryData.h>

#include <atomic>

namespace
{
// Editors' picture sets alive in the process. Message thread only; atomic for the check in the posted call.
std::atomic<int> liveManagers { 0 };
} // namespace

ImageManager::ImageManager()
{
    ++liveManagers;
    knobFilmstrip = loadImage (BinaryData::Potiv2_png, BinaryData::Potiv2_pngSize);
    switchNormalImage = loadImage (BinaryData::KnobOff_png, BinaryData::KnobOff_pngSize);
    switchDownImage = loadImage (BinaryData::KnobOn_png, BinaryData::KnobOn_pngSize);
}

ImageManager::~ImageManager()
{
    switchDownImage.reset();
    switchNormalImage.reset();
    knobFilmstrip.reset();

    // Decoding the pictures frees blocks of several MiB, after which the allocator keeps what is freed later
    // instead of returning it: once no editor has needed the pictures for a while, they go, and so does that.
    if (--liveManagers == 0)
        juce::Timer::callAfterDelay (keepPicturesMs, [] {
            if (liveManagers == 0)
            {
                juce::ImageCache::releaseUnusedImages();
                Platform::returnFreeMemoryToSystem();
            }
        });
}

std::unique_ptr<juce::Image> ImageManager::loadImage (const void* data, int size)
{
    // The cache is keyed by the data's address, which is what we want for embedded bytes.
    return std::make_unique<juce::Image> (juce::ImageCache::getFromMemory (data, size));
}
