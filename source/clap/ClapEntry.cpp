// The plug-in file's one exported symbol: the CLAP entry with a factory of one plug-in.
#include "ClapPluginWrapper.h"
#include "core/DetachedJobs.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

// The factory's functions are [thread-safe]: they read constants, and create_plugin only makes the object (the
// host's main thread is the one that then calls init on it).
namespace
{
uint32_t CLAP_ABI factoryCount (const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* CLAP_ABI factoryDescriptor (const clap_plugin_factory_t*, uint32_t index)
{
    return index == 0 ? &KOV::ClapPluginWrapper::descriptor : nullptr;
}

const clap_plugin_t* CLAP_ABI factoryCreate (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    if (host == nullptr || pluginId == nullptr || ! clap_version_is_compatible (host->clap_version)
        || std::strcmp (pluginId, KOV::ClapPluginWrapper::descriptor.id) != 0)
        return nullptr;

    return KOV::ClapPluginWrapper::create (host);
}

const clap_plugin_factory_t factory { factoryCount, factoryDescriptor, factoryCreate };

// Scanners call this for every file they look at: nothing is initialised until a plug-in is made.
bool CLAP_ABI entryInit (const char*)
{
    return true;
}

// The host may unload the file next: no thread of ours may still run then.
void CLAP_ABI entryDeinit()
{
    KOV::DetachedJobs::endAllInProcess();
}

const void* CLAP_ABI entryGetFactory (const char* factoryId)
{
    return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    entryInit,
    entryDeinit,
    entryGetFactory,
};
