/*
 * Draws the meter image stretched over the whole component, or nothing without one.
 */
#include "gui/VUMeterComponent.h"

void VUMeterComponent::paint (juce::Graphics& g)
{
    if (! meterImage.isValid())
        return;
    g.drawImage (meterImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
