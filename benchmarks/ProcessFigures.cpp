#include "ProcessFigures.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
double seconds (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1e6; }

// The value of one "Key:\tvalue" line of a /proc status file, or -1.
long statusValue (const std::string& path, const std::string& key)
{
    std::ifstream in (path);
    std::string line;
    while (std::getline (in, line))
        if (line.compare (0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':')
            return std::strtol (line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

// Time on a CPU, from the scheduler's own account (nanoseconds, first field of schedstat).
double cpuSecondsOf (const std::string& taskPath)
{
    std::ifstream in (taskPath + "/schedstat");
    double ns = 0.0;
    in >> ns;
    return ns / 1e9;
}

std::string threadName (const std::string& taskPath)
{
    std::ifstream in (taskPath + "/comm");
    std::string name;
    std::getline (in, name);
    return name;
}

double processCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}
} // namespace

ProcessFigures::Sample ProcessFigures::sample (const std::function<void()>& prepare)
{
    Sample s;
    s.wallBefore = std::chrono::steady_clock::now();
    s.cpuBefore = processCpuSeconds();
    if (prepare)
        prepare();

    if (auto* dir = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            const std::string path = std::string ("/proc/self/task/") + entry->d_name;
            const auto switches = statusValue (path + "/status", "voluntary_ctxt_switches");
            if (switches < 0)
                continue; // ended meanwhile
            s.byThread[std::strtol (entry->d_name, nullptr, 10)] = { threadName (path), switches, cpuSecondsOf (path) };
        }
        ::closedir (dir);
    }
    s.threads = (int) s.byThread.size();

    const auto rssKiB = statusValue ("/proc/self/status", "VmRSS");
    s.rssMiB = rssKiB > 0 ? (double) rssKiB / 1024.0 : 0.0;

    s.cpuAfter = processCpuSeconds();
    s.wallAfter = std::chrono::steady_clock::now();
    return s;
}

ProcessFigures::Window ProcessFigures::between (const Sample& start, const Sample& end)
{
    Window w;
    w.seconds = std::chrono::duration<double> (end.wallBefore - start.wallAfter).count();
    if (w.seconds <= 0.0)
        return w;

    w.cpuPercent = 100.0 * (end.cpuBefore - start.cpuAfter) / w.seconds;
    w.threads = end.threads;
    w.rssMiB = end.rssMiB;

    long total = 0;
    for (const auto& [tid, thread] : end.byThread)
    {
        const auto before = start.byThread.find (tid);
        const bool seen = before != start.byThread.end();
        const auto switches = thread.voluntarySwitches - (seen ? before->second.voluntarySwitches : 0);
        const auto cpu = thread.cpuSeconds - (seen ? before->second.cpuSeconds : 0.0);
        total += switches;
        auto& group = w.byName[thread.name];
        ++group.threads;
        group.wakeupsPerSecond += (double) switches / w.seconds;
        group.cpuPercent += 100.0 * cpu / w.seconds;
    }
    w.wakeupsPerSecond = (double) total / w.seconds;
    return w;
}
