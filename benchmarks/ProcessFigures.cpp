/*
 * Reads what this process costs from the kernel's /proc files and from getrusage. sample() reads
 * the wall clock and process CPU time before and after a scan of /proc/self/task, which records
 * each thread's name, voluntary context switches and scheduler CPU time, then takes the resident
 * size. between() turns two samples into a window of rates and groups the threads by name.
 * residentByKind() parses /proc/self/smaps into mappings and adds up their resident size by kind.
 */
#include "ProcessFigures.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
// Example: 2 s and 500000 µs give 2.5.
double seconds (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1e6; }

// The value of one "Key:\tvalue" line of a /proc status file, or -1.
long statusValue (const std::string& path, const std::string& key)
{
    std::ifstream in (path);
    std::string line;
    // The key must be followed directly by ':', so "VmRSS" does not match a longer key that starts
    // with it. strtol skips the tab and stops at a trailing " kB". A file that cannot be opened,
    // such as that of a thread that has ended, gives -1.
    while (std::getline (in, line))
        if (line.compare (0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':')
            return std::strtol (line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

// Time on a CPU, from the scheduler's own account (nanoseconds, first field of schedstat).
double cpuSecondsOf (const std::string& taskPath)
{
    // A missing or unreadable file leaves ns at 0, so the thread counts 0 seconds.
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
            // Skips "." and "..".
            if (entry->d_name[0] == '.')
                continue;
            const std::string path = std::string ("/proc/self/task/") + entry->d_name;
            const auto switches = statusValue (path + "/status", "voluntary_ctxt_switches");
            if (switches < 0)
                continue; // ended meanwhile
            // The thread id is parsed from the directory name.
            s.byThread[std::strtol (entry->d_name, nullptr, 10)] = { threadName (path), switches, cpuSecondsOf (path) };
        }
        ::closedir (dir);
    }
    s.threads = (int) s.byThread.size();

    const auto rssKiB = statusValue ("/proc/self/status", "VmRSS");
    // A missing value (-1) or 0 gives 0 MiB.
    s.rssMiB = rssKiB > 0 ? (double) rssKiB / 1024.0 : 0.0;

    s.cpuAfter = processCpuSeconds();
    s.wallAfter = std::chrono::steady_clock::now();
    return s;
}

std::map<std::string, double> ProcessFigures::residentByKind (const std::string& fileHint)
{
    struct Mapping
    {
        unsigned long start = 0, end = 0;
        std::string perms, path;
        long rssKiB = 0;
    };
    std::vector<Mapping> maps;
    std::ifstream in ("/proc/self/smaps");
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty())
            continue;
        // A mapping header such as "7f00-7f10 rw-p 0 08:01 12 /lib/x.so" has its first ':' after
        // its first space. An attribute line such as "AnonHugePages: 0 kB" also starts with a hex
        // letter, but its ':' comes before any space.
        if (std::isxdigit ((unsigned char) line[0]) && line.find ('-') != std::string::npos && line.find (':') > line.find (' '))
        {
            Mapping m;
            std::istringstream fields (line);
            std::string range, offset, device, inode;
            fields >> range >> m.perms >> offset >> device >> inode;
            // The rest of the line is the path, which is empty for anonymous mappings.
            std::getline (fields >> std::ws, m.path);
            m.start = std::stoul (range.substr (0, range.find ('-')), nullptr, 16);
            m.end = std::stoul (range.substr (range.find ('-') + 1), nullptr, 16);
            maps.push_back (m);
        }
        else if (line.compare (0, 4, "Rss:") == 0 && ! maps.empty())
        {
            // Each Rss line belongs to the latest header before it.
            maps.back().rssKiB = std::strtol (line.c_str() + 4, nullptr, 10);
        }
    }

    // 64 MiB. An anonymous read-write mapping that starts on this boundary counts as an arena.
    constexpr unsigned long arenaAlignment = 64ul << 20; // the allocator's heaps of other threads
    std::map<std::string, double> kinds;
    int arenas = 0;
    for (size_t i = 0; i < maps.size(); ++i)
    {
        const auto& m = maps[i];
        const auto mib = (double) m.rssKiB / 1024.0;
        std::string kind;
        // The first matching case wins. Bracketed names other than [heap] and [stack] go to "other
        // files". A file counts on its own only if fileHint is non-empty and the path contains it.
        if (m.path == "[heap]")
            kind = "main heap";
        else if (m.path == "[stack]")
            kind = "thread stacks";
        else if (! m.path.empty() && m.path[0] == '[')
            kind = "other files";
        else if (! m.path.empty())
            kind = m.path.find (fileHint) != std::string::npos && ! fileHint.empty()
                       ? "file: " + m.path.substr (m.path.rfind ('/') + 1) : "other files";
        else if (m.perms.compare (0, 2, "rw") == 0 && m.start % arenaAlignment == 0)
        {
            kind = "arenas";
            ++arenas;
        }
        else if (m.perms.compare (0, 2, "rw") == 0 && i > 0 && maps[i - 1].end == m.start && maps[i - 1].perms.compare (0, 3, "---") == 0
                 && maps[i - 1].path.empty() && maps[i - 1].end - maps[i - 1].start <= (64ul << 10))
            kind = "thread stacks"; // below it, its guard page
        else
            kind = "other anonymous";
        kinds[kind] += mib;
    }
    // The count is stored in the same map as a double.
    kinds["arena count"] = arenas;
    return kinds;
}

ProcessFigures::Window ProcessFigures::between (const Sample& start, const Sample& end)
{
    Window w;
    // The window runs from start's later clock reading to end's earlier one. If it is zero or
    // negative, the window is returned with every figure at zero.
    w.seconds = std::chrono::duration<double> (end.wallBefore - start.wallAfter).count();
    if (w.seconds <= 0.0)
        return w;

    // Percent of one core: 0.5 CPU seconds in 2 s gives 25.
    w.cpuPercent = 100.0 * (end.cpuBefore - start.cpuAfter) / w.seconds;
    w.threads = end.threads;
    w.rssMiB = end.rssMiB;

    long total = 0;
    for (const auto& [tid, thread] : end.byThread)
    {
        const auto before = start.byThread.find (tid);
        const bool seen = before != start.byThread.end();
        // A thread missing from the start sample counts from zero, so it adds everything it did
        // since it began. Threads that ended before end are not counted.
        const auto switches = thread.voluntarySwitches - (seen ? before->second.voluntarySwitches : 0);
        const auto cpu = thread.cpuSeconds - (seen ? before->second.cpuSeconds : 0.0);
        total += switches;
        // Threads that share a name are summed into one group.
        auto& group = w.byName[thread.name];
        ++group.threads;
        group.wakeupsPerSecond += (double) switches / w.seconds;
        group.cpuPercent += 100.0 * cpu / w.seconds;
    }
    w.wakeupsPerSecond = (double) total / w.seconds;
    return w;
}
