// The framework's plug-in message thread needs its X11 declarations, only in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <JuceHeader.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "ClapJuceRuntime.h"

namespace KOV
{
ClapJuceRuntime::ClapJuceRuntime() = default;
ClapJuceRuntime::~ClapJuceRuntime() = default;
} // namespace KOV
