// Test only: stands in for a user who opens the plug-in's window once. A VST 2 library that loads the real
// Morvexv2.so, hands the host its effect unchanged except for the dispatcher, and, the first time the host
// switches an instance on, asks that instance for its editor and closes it again: the host's size query makes
// the editor, the close ends it. It knows nothing of the editor itself; everything else goes straight to the
// real plug-in. (The editor is not embedded in a window: that needs a window manager on the X server, which
// the test's bare Xvfb does not have.)
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <set>

namespace
{
using EntryPoint = AEffect* (*) (audioMasterCallback);

std::mutex lock;
AEffectDispatcherProc realDispatcher = nullptr; // the real plug-in's, the same for every instance
std::set<AEffect*> editorShown;                 // instances whose editor has been made once

void askForEditorAndCloseIt (AEffect* effect)
{
    ERect* rect = nullptr;
    realDispatcher (effect, effEditGetRect, 0, 0, &rect, 0.0f);
    realDispatcher (effect, effEditClose, 0, 0, nullptr, 0.0f);
    std::fprintf (stderr, "editor-once: editor made (%s) and closed\n", rect != nullptr ? "with a size" : "without a size");
}

t_fstPtrInt dispatcher (AEffect* effect, int opcode, int index, t_fstPtrInt value, void* const ptr, float opt)
{
    if (opcode == effClose)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            editorShown.erase (effect);
        }
        return realDispatcher (effect, opcode, index, value, ptr, opt);
    }

    const auto result = realDispatcher (effect, opcode, index, value, ptr, opt);

    if (opcode == effMainsChanged && value != 0)
    {
        bool first = false;
        {
            const std::lock_guard<std::mutex> l (lock);
            first = editorShown.insert (effect).second;
        }
        if (first)
            askForEditorAndCloseIt (effect);
    }
    return result;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback host)
{
    // Never unloaded: instances may outlive any one call into this file.
    static void* const real = dlopen (MORVEX_VST2_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (real == nullptr)
    {
        std::fprintf (stderr, "editor-once: %s\n", dlerror());
        return nullptr;
    }
    const auto entry = reinterpret_cast<EntryPoint> (dlsym (real, "VSTPluginMain"));
    if (entry == nullptr)
        return nullptr;

    AEffect* effect = entry (host);
    if (effect == nullptr)
        return nullptr;

    {
        const std::lock_guard<std::mutex> l (lock);
        realDispatcher = effect->dispatcher;
    }
    effect->dispatcher = dispatcher;
    return effect;
}
