#include "gui/SliderWithOverrideLED.h"

#include "platform/MessageThreadCall.h"
#include "state/StateIds.h"

namespace KOV
{
SliderWithOverrideLED::SliderWithOverrideLED (const juce::ValueTree& parameterNode)
    : parameterTree (parameterNode)
{
    addAndMakeVisible (slider);
    addAndMakeVisible (led);
    led.setVisible (false);
    parameterTree.addListener (this);
    // A unit that keeps a knob overridden repeats the same flag, which is no change: show what the node holds.
    showOverride (overrideFlagOf (parameterTree));
}

SliderWithOverrideLED::~SliderWithOverrideLED()
{
    parameterTree.removeListener (this);
}

void SliderWithOverrideLED::setParameterNode (const juce::ValueTree& parameterNode)
{
    JUCE_ASSERT_MESSAGE_THREAD
    parameterTree.removeListener (this);
    parameterTree = parameterNode;
    parameterTree.addListener (this);
    showOverride (overrideFlagOf (parameterTree));
}

bool SliderWithOverrideLED::overrideFlagOf (const juce::ValueTree& parameterNode)
{
    return (bool) parameterNode.getChildWithName (StateIds::MANUAL_OVERRIDE).getProperty (StateIds::MANUAL_OVERRIDE, false);
}

void SliderWithOverrideLED::resized()
{
    JUCE_ASSERT_MESSAGE_THREAD
    slider.setBounds (getLocalBounds());
    if (led.isVisible())
        led.setBounds (getWidth() - 12, getHeight() - 12, 10, 10);
}

void SliderWithOverrideLED::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == StateIds::MANUAL_OVERRIDE)
        flagMayHaveChanged();
}

// The unit's first report creates the flag's node with the flag already set: that is no property change.
void SliderWithOverrideLED::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (child.hasType (StateIds::MANUAL_OVERRIDE))
        flagMayHaveChanged();
}

void SliderWithOverrideLED::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (child.hasType (StateIds::MANUAL_OVERRIDE))
        flagMayHaveChanged();
}

void SliderWithOverrideLED::flagMayHaveChanged()
{
    // Whoever runs the message thread (or holds its lock) may touch the components now. Any other thread must
    // not wait for the message thread, which may itself be waiting for that thread: the change is posted, and
    // the message thread shows whatever the node holds when it gets there. A widget gone by then is left alone.
    callOnMessageThread ([safe = SafePointer<SliderWithOverrideLED> (this)]
    {
        if (safe != nullptr)
            safe->showOverride (overrideFlagOf (safe->parameterTree));
    });
}

void SliderWithOverrideLED::showOverride (bool overridden)
{
    led.setVisible (overridden);
    led.repaint();
    slider.setEnabled (! overridden);
    resized();
}
} // namespace KOV
