#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <JuceHeader.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "ClapHostDrivenLoop.h"

namespace KOV
{
ClapHostDrivenLoop::ClapHostDrivenLoop() = default;
ClapHostDrivenLoop::~ClapHostDrivenLoop() = default;

void ClapHostDrivenLoop::pump()
{
    loop->processPendingEvents();
}
} // namespace KOV
