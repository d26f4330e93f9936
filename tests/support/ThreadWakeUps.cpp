/*
 * Reads the Linux per-thread files under /proc/self/task so that tests can tell whether worker
 * threads wake. contextSwitchesOfThreadsNamed parses each thread's status file for its name and
 * adds its voluntary and nonvoluntary switches. totalContextSwitchesOfThreadsNamed sums those
 * counts. isBlockedInPoll reads the first field of a thread's syscall file and compares it with
 * the poll system call numbers.
 */
#include "support/ThreadWakeUps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include <sys/syscall.h>
#include <unistd.h>

namespace TestSupport
{
std::map<int, long> contextSwitchesOfThreadsNamed (const std::string& name, std::size_t atLeast)
{
    std::map<int, long> result;
    const auto self = (int) ::gettid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream status (entry.path() / "status");
        std::string line, threadName;
        long switches = 0;
        while (std::getline (status, line))
        {
            // rfind at position 0 is a prefix test. The name starts after the five characters of
            // "Name:" and any spaces or tabs that follow them.
            if (line.rfind ("Name:", 0) == 0)
                threadName = line.substr (line.find_first_not_of (" \t", 5));
            else if (line.rfind ("voluntary_ctxt_switches:", 0) == 0 || line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::stol (line.substr (line.find (':') + 1));
        }
        // Each entry under task is named by its thread id, so the file name is the gettid() value.
        const auto thread = std::stoi (entry.path().filename().string());
        if (threadName == name && thread != self)
            result[thread] = switches;
    }
    // A count over threads that are not there reads as threads asleep.
    if (result.size() < atLeast)
        ADD_FAILURE() << result.size() << " threads named \"" << name << "\", " << atLeast << " expected";
    return result;
}

long totalContextSwitchesOfThreadsNamed (const std::string& name)
{
    const auto threads = contextSwitchesOfThreadsNamed (name);
    return std::accumulate (threads.begin(), threads.end(), 0L, [] (long sum, const auto& t) { return sum + t.second; });
}

bool isBlockedInPoll (int threadId)
{
    // The first field is the number of the system call the thread is blocked in, or "running".
    std::ifstream call ("/proc/self/task/" + std::to_string (threadId) + "/syscall");
    long number = -1;
    // A running thread writes a word there, and a thread that has exited leaves no readable file.
    // Either way the numeric read fails and the thread counts as not blocked.
    if (! (call >> number))
        return false;
#ifdef SYS_poll
    // SYS_poll is absent on architectures that have only ppoll, so there only ppoll is recognised.
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}
} // namespace TestSupport
