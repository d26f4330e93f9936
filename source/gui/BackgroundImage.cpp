/*
 * Keeps a copy of the picture and stretches it over the component, aspect ratio ignored; an
 * invalid picture paints nothing.
 */
#include "gui/BackgroundImage.h"

namespace KOV
{
BackgroundImage::BackgroundImage (const juce::Image& picture)
    : image (std::make_unique<juce::Image> (picture))
{
    setBufferedToImage (true);
}

void BackgroundImage::paint (juce::Graphics& g)
{
    if (image == nullptr || ! image->isValid())
        return;

    g.drawImage (*image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
} // namespace KOV
