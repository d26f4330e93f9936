/*
 * Loads the embedded front plate and one meter frame when constructed. The manager owns both
 * images and hands out raw pointers to them, so those pointers are valid only while it lives.
 */
#include "gui/MorvaImageManager.h"

#include <BinaryData.h>

MorvaImageManager::MorvaImageManager()
{
    backgroundImage = loadImage (BinaryData::MorvexFront_png, BinaryData::MorvexFront_pngSize);
    meterImages.add (loadImage (BinaryData::RahmenMorva_png, BinaryData::RahmenMorva_pngSize).release());
}

MorvaImageManager::~MorvaImageManager()
{
    meterImages.clear();
    backgroundImage.reset();
}

juce::Image* MorvaImageManager::getBackgroundImage()
{
    return backgroundImage.get();
}

// The index is ignored: every index, including one past the count, gets the single loaded frame.
juce::Image* MorvaImageManager::getMeterImage (int)
{
    // One frame serves every index.
    return meterImages.getFirst();
}

int MorvaImageManager::getNumMeterImages()
{
    return meterImages.size();
}
