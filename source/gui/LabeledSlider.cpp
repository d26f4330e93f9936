/*
 * Binds a slider to one root property in both directions: a slider move writes the property, and a
 * heard change of that property sets the slider, whose own change then writes back.
 */
#include "gui/LabeledSlider.h"

LabeledSlider::LabeledSlider (juce::Identifier property, juce::AudioProcessorValueTreeState& state)
    : apvts (state), propertyId (std::move (property))
{
    setText (propertyId.toString());
    setTextLabelPosition (juce::Justification::centredTop);
    addAndMakeVisible (slider);
    slider.setNumDecimalPlacesToDisplay (0);
    // Every change of the slider writes the property, whether it comes from the user or from
    // refreshFromState.
    slider.onValueChange = [this] { writeToState(); };
    apvts.state.addListener (this);
}

LabeledSlider::~LabeledSlider()
{
    apvts.state.removeListener (this);
}

void LabeledSlider::resized()
{
    slider.setBounds (getLocalBounds().reduced (10));
}

void LabeledSlider::writeToState()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (apvts.state.isValid())
        apvts.state.setProperty (propertyId, slider.getValue(), nullptr);
}

void LabeledSlider::refreshFromState()
{
    const auto value = (double) apvts.state.getProperty (propertyId, 0.0);
    // The write-back comes later from the async notification; an unchanged value notifies neither
    // the slider nor the tree, so the round trip ends there.
    slider.setValue (value, juce::sendNotificationAsync);
}

void LabeledSlider::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == propertyId)
        refreshFromState();
}
