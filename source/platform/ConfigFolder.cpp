/*
 * Resolves the user's configuration folder through the shared XDG lookup.
 */
#include "platform/ConfigFolder.h"

#include "platform/Platform.h"

namespace Platform
{
juce::File getUserConfigFolder()
{
    return xdgBaseFolder ("XDG_CONFIG_HOME", ".config");
}
} // namespace Platform
