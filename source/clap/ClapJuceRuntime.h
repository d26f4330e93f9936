#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KOV
{
class ClapMessageThread;

/** Keeps the framework initialised for as long as a plug-in instance lives, with our message thread running
    whenever the host's thread is not driving events (see ClapHostDrivenLoop). */
class ClapJuceRuntime
{
public:
    ClapJuceRuntime();
    ~ClapJuceRuntime();

private:
    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::SharedResourcePointer<ClapMessageThread> messageThread;

    JUCE_DECLARE_NON_COPYABLE (ClapJuceRuntime)
};
} // namespace KOV
