#pragma once

#include <map>
#include <string>

namespace TestSupport
{
// Context switches so far of each of this process's threads with the given name, by thread id (Linux /proc).
// A thread that sleeps without waking adds none.
std::map<int, long> contextSwitchesOfThreadsNamed (const std::string& name);
} // namespace TestSupport
