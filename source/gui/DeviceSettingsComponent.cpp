/*
 * Shows the device settings page: a LabeledSlider bound to the brightness parameter of the state,
 * laid out in a FlexBox column on a flat page colour.
 */
#include "gui/DeviceSettingsComponent.h"

#include "state/StateIds.h"

DeviceSettingsComponent::DeviceSettingsComponent (juce::AudioProcessorValueTreeState& state) : apvts (state)
{
    brightnessSlider = std::make_unique<LabeledSlider> (StateIds::BRIGHTNESS_SCREEN_LED, apvts);
    // The slider starts at 0, so this is always a change: its notification writes 10.0 into the state.
    brightnessSlider->slider.setValue (10.0, juce::sendNotificationAsync);
    brightnessSlider->setText ("Brightness Screen & LED");
    addAndMakeVisible (*brightnessSlider);
}

DeviceSettingsComponent::~DeviceSettingsComponent() = default;

void DeviceSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (pageColour));
}

void DeviceSettingsComponent::layOutColumn (juce::Component& page, const juce::Array<juce::Component*>& items)
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignContent = juce::FlexBox::AlignContent::stretch;
    box.alignItems = juce::FlexBox::AlignItems::center;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;
    for (auto* item : items)
        box.items.add (juce::FlexItem (*item).withWidth (220.0f).withHeight (80.0f).withMargin ({ 10.0f, 0.0f, 0.0f, 10.0f }));
    box.performLayout (page.getLocalBounds());
}

void DeviceSettingsComponent::resized()
{
    juce::Array<juce::Component*> items;
    // Every child is laid out, so a child added later joins the column in child order.
    for (auto* child : getChildren())
        items.add (child);
    layOutColumn (*this, items);
}
