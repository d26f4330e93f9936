/*
 * Defined here, where ClapMessageThread is a complete type, so the shared pointer can make and
 * destroy it.
 */
#include "ClapJuceRuntime.h"

#include "ClapMessageThread.h"

namespace KOV
{
ClapJuceRuntime::ClapJuceRuntime() = default;
ClapJuceRuntime::~ClapJuceRuntime() = default;
} // namespace KOV
