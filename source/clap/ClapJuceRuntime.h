#pragma once

#include <JuceHeader.h>

namespace juce
{
class MessageThread;
}

namespace KOV
{
/** Keeps the framework initialised for as long as a plug-in instance lives, with the framework's own
    plug-in message thread running whenever the host's thread is not driving events (see ClapHostDrivenLoop). */
class ClapJuceRuntime
{
public:
    ClapJuceRuntime();
    ~ClapJuceRuntime();

private:
    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;

    JUCE_DECLARE_NON_COPYABLE (ClapJuceRuntime)
};
} // namespace KOV
