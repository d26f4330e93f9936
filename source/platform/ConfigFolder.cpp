#include "platform/ConfigFolder.h"

#include "platform/Platform.h"

namespace Platform
{
juce::File getUserConfigFolder()
{
    // A relative XDG_CONFIG_HOME is to be ignored, as the XDG base-directory rules say.
    juce::String xdg;
    if (readEnvironment ("XDG_CONFIG_HOME", xdg) && juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);

    juce::String home;
    if (! readEnvironment ("HOME", home) || ! juce::File::isAbsolutePath (home))
    {
        home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
        if (! juce::File::isAbsolutePath (home))
            return {};
    }
    return juce::File (home).getChildFile (".config");
}
} // namespace Platform
