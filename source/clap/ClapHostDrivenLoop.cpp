// Hands the framework's message thread to the host's main thread. A shared Pause stops the
// background thread while any loop lives, and pump drains the pending messages.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "ClapHostDrivenLoop.h"

#include "ClapMessageThread.h"

namespace KOV
{
ClapHostDrivenLoop::Pause::Pause()
{
    // Stopped before the switch, so two threads never dispatch at once.
    messageThread->stop();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

ClapHostDrivenLoop::Pause::~Pause()
{
    messageThread->start();
}

ClapHostDrivenLoop::ClapHostDrivenLoop() = default;
ClapHostDrivenLoop::~ClapHostDrivenLoop() = default;

void ClapHostDrivenLoop::pump()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    // With true the call returns false once nothing is ready, instead of sleeping.
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}
} // namespace KOV
