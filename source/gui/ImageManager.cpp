#include "gui/ImageManager.h"

#include "platform/Platform.h"

#include <BinaryData.h>

namespace
{
// Editors' picture sets alive in the process. Message thread only.
int liveManagers = 0;

// Lets the pictures go a while after the last set went. The framework deletes it at its shutdown, with any wait
// still running: a delayed call of its own would be left behind when the plug-in is unloaded first.
class PictureRelease final : private juce::Timer,
                             private juce::DeletedAtShutdown
{
public:
    ~PictureRelease() override { clearSingletonInstance(); }

    // Message thread. Starts the wait again.
    void releaseAfter (int ms) { startTimer (ms); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (PictureRelease)

private:
    void timerCallback() override
    {
        stopTimer();
        if (liveManagers == 0)
        {
            juce::ImageCache::releaseUnusedImages();
            Platform::returnFreeMemoryToSystem();
        }
    }
};

JUCE_IMPLEMENT_SINGLETON (PictureRelease)
} // namespace

ImageManager::ImageManager()
{
    JUCE_ASSERT_MESSAGE_THREAD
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
    JUCE_ASSERT_MESSAGE_THREAD
    if (--liveManagers == 0)
        PictureRelease::getInstance()->releaseAfter (keepPicturesMs);
}

std::unique_ptr<juce::Image> ImageManager::loadImage (const void* data, int size)
{
    // The cache is keyed by the data's address, which is what we want for embedded bytes.
    return std::make_unique<juce::Image> (juce::ImageCache::getFromMemory (data, size));
}
