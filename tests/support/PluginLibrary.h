#pragma once

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <string>

namespace ClapTest
{
// The plug-in file, opened with dlopen as a host opens it.
class PluginLibrary
{
public:
    explicit PluginLibrary (const std::string& path);
    ~PluginLibrary();

    PluginLibrary (const PluginLibrary&) = delete;
    PluginLibrary& operator= (const PluginLibrary&) = delete;

    bool isOpen() const noexcept { return handle != nullptr; }
    const std::string& error() const noexcept { return lastError; }

    const clap_plugin_entry_t* entry() const noexcept { return pluginEntry; }
    const clap_plugin_factory_t* factory() const noexcept { return pluginFactory; }

    // Calls deinit (when init succeeded) and closes the file; returns false if dlclose fails.
    bool close();

private:
    void* handle = nullptr;
    const clap_plugin_entry_t* pluginEntry = nullptr;
    const clap_plugin_factory_t* pluginFactory = nullptr;
    bool initialised = false;
    std::string lastError;
};
} // namespace ClapTest
