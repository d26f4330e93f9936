#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// What this process costs, read from the kernel: CPU time of all its threads, its threads, its resident memory
// and how often its threads went to sleep (voluntary context switches: every one is a wake-up later). Take a
// sample before and after a stretch of time and compare them with between().
// Any thread; a sample reads /proc/self/task/*, so take it only at the ends of a measured stretch.
class ProcessFigures
{
public:
    struct ThreadGroup
    {
        int threads = 0;
        double cpuPercent = 0.0;
        double wakeupsPerSecond = 0.0;
    };

    struct ThreadSample
    {
        std::string name;
        long voluntarySwitches = 0;
        double cpuSeconds = 0.0;
    };

    struct Sample
    {
        // The clocks are read before and after the threads are: a stretch runs from a start sample's second
        // reading to an end sample's first, so that reading the threads (slow with hundreds) is not counted.
        std::chrono::steady_clock::time_point wallBefore, wallAfter;
        double cpuBefore = 0.0, cpuAfter = 0.0; // user + system of every thread that ever ran, seconds
        int threads = 0;
        double rssMiB = 0.0;
        std::map<long, ThreadSample> byThread; // by thread id
    };

    struct Window
    {
        double seconds = 0.0;
        double cpuPercent = 0.0;        // of one core
        int threads = 0;                // at the end
        double rssMiB = 0.0;            // at the end
        double wakeupsPerSecond = 0.0;  // threads alive at the end
        std::map<std::string, ThreadGroup> byName; // threads alive at the end, by name
    };

    // prepare runs after the first reading of the clocks, before the threads are read.
    static Sample sample (const std::function<void()>& prepare = {});
    static Window between (const Sample& start, const Sample& end);

    // Where the resident memory is now, from /proc/self/smaps, in MiB by kind: "main heap", "arenas" (the
    // allocator's heaps of other threads; "arena count" tells how many), "thread stacks", "file: <name>" for
    // mapped files whose name contains fileHint (the plug-in), "other files", "other anonymous" (large
    // allocations mapped on their own, the framework's images among them).
    static std::map<std::string, double> residentByKind (const std::string& fileHint);
};
