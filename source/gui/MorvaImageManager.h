#pragma once

#include "gui/ImageManager.h"

// The MORVEX pictures: the front plate and the single meter frame on top of the shared ones.
class MorvaImageManager : public ImageManager
{
public:
    MorvaImageManager();
    ~MorvaImageManager() override;

    juce::Image* getBackgroundImage() override;
    juce::Image* getMeterImage (int index) override;
    int getNumMeterImages() override;

private:
    std::unique_ptr<juce::Image> backgroundImage;
    juce::OwnedArray<juce::Image> meterImages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvaImageManager)
};
