// The framework's message dispatch and window system live behind its X11 declarations, only in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "ClapMessageThread.h"

namespace KOV
{
ClapMessageThread::ClapMessageThread() : juce::Thread ("Morvex messages") // at most 15 characters, or the system keeps no name
{
    start();
}

ClapMessageThread::~ClapMessageThread()
{
    stop();
}

void ClapMessageThread::start()
{
    if (isThreadRunning())
        return;
    threadInitialised.reset();
    startThread (Priority::high);
    threadInitialised.wait (10000);
}

void ClapMessageThread::stop()
{
    if (! isThreadRunning())
        return;
    signalThreadShouldExit();
    // The thread sleeps until a descriptor is ready: a message of nothing wakes it.
    juce::MessageManager::callAsync ([] {});
    stopThread (-1);
}

void ClapMessageThread::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    juce::XWindowSystem::getInstance();
    threadInitialised.signal();

    while (! threadShouldExit())
        juce::dispatchNextMessageOnSystemQueue (false); // returns after dispatching, sleeps while nothing is ready
}
} // namespace KOV
