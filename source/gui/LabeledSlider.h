#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A titled horizontal slider (0..10, whole numbers shown) bound to one property of the state tree's root:
// moving it writes the property as a double, and a change of the property moves it, clamped, which writes
// the clamped value back. Message thread only (the property must be written there too).
class LabeledSlider : public juce::GroupComponent,
                      private juce::ValueTree::Listener
{
public:
    LabeledSlider (juce::Identifier propertyId, juce::AudioProcessorValueTreeState& apvts);
    ~LabeledSlider() override;

    void resized() override;

    // Reads the property (0 when missing) into the slider; a change reaches writeToState asynchronously.
    void refreshFromState();

    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxBelow };

private:
    void writeToState();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::AudioProcessorValueTreeState& apvts;
    juce::Identifier propertyId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledSlider)
};
