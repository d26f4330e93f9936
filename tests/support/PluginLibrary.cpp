/*
 * Loads a CLAP plug-in file as a host would: dlopen, find clap_entry, init with the path, get the
 * plug-in factory. The constructor stops at the first failure and records why in lastError. close
 * undoes the steps in reverse, and the destructor calls it.
 */
#include "support/PluginLibrary.h"

#include <dlfcn.h>

namespace ClapTest
{
PluginLibrary::PluginLibrary (const std::string& path)
{
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        lastError = dlerror();
        return;
    }

    pluginEntry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
    if (pluginEntry == nullptr)
    {
        lastError = "no clap_entry";
        return;
    }

    initialised = pluginEntry->init (path.c_str());
    if (! initialised)
    {
        lastError = "clap_entry.init failed";
        return;
    }

    pluginFactory = static_cast<const clap_plugin_factory_t*> (pluginEntry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (pluginFactory == nullptr)
        lastError = "no plug-in factory";
}

PluginLibrary::~PluginLibrary()
{
    close();
}

bool PluginLibrary::close()
{
    if (handle == nullptr)
        return true;

    // deinit runs only after a successful init, so each init is paired with one deinit.
    if (initialised)
        pluginEntry->deinit();
    initialised = false;
    pluginEntry = nullptr;
    pluginFactory = nullptr;

    const auto result = dlclose (handle);
    // The handle is cleared whatever dlclose returned, so a later close returns true at once.
    handle = nullptr;
    return result == 0;
}
} // namespace ClapTest
