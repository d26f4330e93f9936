#include "update/UpdateTarget.h"

UpdateTarget UpdateTarget::fromBuildSettings()
{
    return { siteRoot() + "/en-US/Morvex", "Morvex_", "MORVEX" };
}

juce::String UpdateTarget::siteRoot()
{
    return "https://" + juce::String (MORVEX_VENDOR_HOST);
}

juce::String UpdateTarget::domain()
{
    const juce::String host (MORVEX_VENDOR_HOST);
    return host.startsWith ("www.") ? host.substring (4) : host;
}
