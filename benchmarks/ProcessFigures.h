#pragma once

#include <chrono>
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
        std::chrono::steady_clock::time_point wall;
        double cpuSeconds = 0.0;   // user + system, every thread that ever ran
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

    static Sample sample();
    static Window between (const Sample& start, const Sample& end);
};
