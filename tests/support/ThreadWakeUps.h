#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace TestSupport
{
// Context switches so far of each of this process's threads with the given name, by thread id (Linux /proc), the
// calling thread left out. A thread that sleeps without waking adds none, and so does one that is not there: the
// calling test fails when fewer than atLeast threads carry the name. Call from the test's thread.
std::map<int, long> contextSwitchesOfThreadsNamed (const std::string& name, std::size_t atLeast = 1);

// The same, added up over the threads.
long totalContextSwitchesOfThreadsNamed (const std::string& name);

// Whether the thread (an id as gettid() gives it) is blocked in poll() now (Linux /proc: the system call it is
// in). Any thread.
bool isBlockedInPoll (int threadId);
} // namespace TestSupport
