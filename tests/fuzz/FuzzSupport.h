#pragma once

// Shared by the fuzz targets: the framework brought up once, files kept in a throw-away folder, a processor
// that never reaches for the network (its device address stays empty), and the checks every target makes
// of the processor's parameters and state.

#include "support/TemporaryFolder.h"
#include "plugin/PluginProcessor.h"
#include "core/PresetManager.h"
#include "state/StateIds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace FuzzSupport
{
// Stops the run with a message; libFuzzer keeps the input that got here.
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void check (bool holds, const char* what)
{
    if (! holds)
        fail (what);
}

// The framework on this thread (as the message thread), with every file the product writes in a temp folder.
inline void bringUpFramework()
{
    static const bool done = []
    {
        const auto base = TestSupport::makeTemporaryFolder ("morvex-fuzz").value();
        for (const char* sub : { "config", "data", "documents" })
            base.getChildFile (sub).createDirectory();
        ::setenv ("XDG_CONFIG_HOME", base.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DATA_HOME", base.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        Service::PresetManager::setDocumentsFolderForTesting (base.getChildFile ("documents"));
        static auto* framework = new juce::ScopedJuceInitialiser_GUI(); // kept for the whole run
        (void) framework;
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        return true;
    }();
    (void) done;
}

// One processor for the whole run (building one per input would measure thread start-up, not the readers).
inline KOV::PluginProcessor& processor()
{
    static KOV::PluginProcessor* p = []
    {
        bringUpFramework();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        return new KOV::PluginProcessor(); // kept for the whole run
    }();
    return *p;
}

// Bypass, 60 Hz, 120 Hz and Routing; the other controls are knobs.
inline bool isSwitch (int index)
{
    return index == 0 || index >= 10;
}

inline int countNodes (const juce::ValueTree& tree)
{
    int n = 1;
    for (const auto& child : tree)
        n += countNodes (child);
    return n;
}

// Every parameter holds a finite value in its range (knobs 0 to 255, switches 0 or 1), the device address is
// still empty (nothing can make the processor reach for the network), and no PARAM node has gathered more
// than one override flag.
inline void checkProcessor (KOV::PluginProcessor& p)
{
    for (int i = 0; i < 13; ++i)
    {
        const auto* raw = p.apvts.getRawParameterValue (juce::String (i));
        check (raw != nullptr, "a parameter is missing");
        const float v = raw->load();
        check (std::isfinite (v), "a parameter is not finite");
        if (isSwitch (i))
            check (v == 0.0f || v == 1.0f, "a switch is neither 0 nor 1");
        else
            check (v >= 0.0f && v <= 255.0f, "a knob is outside 0..255");
    }

    const auto root = p.apvts.state;
    check (root[StateIds::DEVICE_IP].toString().isEmpty(), "the device address changed");
    if (root.hasProperty (StateIds::COMP))
    {
        const auto comp = root[StateIds::COMP];
        check (! comp.isDouble() || std::isfinite ((double) comp), "the meter value is not finite");
    }

    for (const auto& child : root)
        if (child.hasType ("PARAM"))
        {
            int flags = 0;
            for (const auto& grandChild : child)
                flags += grandChild.hasType (StateIds::MANUAL_OVERRIDE) ? 1 : 0;
            check (flags <= 1, "override flags pile up under a parameter");
        }
}

// Delivers what the processor posted to itself, now and then: its sender has no address to send to.
inline void drainMessagesSometimes()
{
    static int calls = 0;
    if (++calls % 64 == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}
} // namespace FuzzSupport
