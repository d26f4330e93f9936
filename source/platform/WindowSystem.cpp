// Reaching the framework's X11 connection needs its X11 declarations, only in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <JuceHeader.h>

#include "platform/WindowSystem.h"

namespace Platform
{
bool prepareWindowSystem()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem->getDisplay();
    if (display == nullptr)
        return false;

    using Atoms = juce::XWindowSystemUtilities::Atoms;
    // The framework reads these once, when it opens its display (long before any editor), and names them in
    // every new window's WM_PROTOCOLS property and in its WM_STATE query: None there is the BadAtom.
    // The object is the framework's own mutable singleton; only its view through getAtoms() is const.
    auto& atoms = const_cast<Atoms&> (windowSystem->getAtoms());
    struct Needed
    {
        ::Atom& slot;
        const char* name;
    };
    const Needed needed[] = { { atoms.protocols, "WM_PROTOCOLS" },
                              { atoms.protocolList[Atoms::TAKE_FOCUS], "WM_TAKE_FOCUS" },
                              { atoms.protocolList[Atoms::DELETE_WINDOW], "WM_DELETE_WINDOW" },
                              { atoms.state, "WM_STATE" } };

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    for (const auto& atom : needed)
        if (atom.slot == None)
            atom.slot = Atoms::getCreating (display, atom.name);
#endif
    return true;
}
} // namespace Platform
