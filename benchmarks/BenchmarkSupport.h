#pragma once

// Pieces the latency benchmarks share: percentiles and a message thread of their own.

#include <JuceHeader.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <type_traits>
#include <vector>

namespace BenchmarkSupport
{
inline double ms (std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli> (d).count(); }

// Nearest-rank percentile (p in 0..100); 0 for no samples.
inline double percentile (std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto index = (size_t) std::ceil (p / 100.0 * (double) v.size()) - 1;
    return v[std::min (index, v.size() - 1)];
}

// The framework's timers need a running message loop: give it a thread of its own, as in a host.
class MessageThread
{
public:
    MessageThread()
    {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread = std::thread ([&ready, this] {
            juce::ScopedJuceInitialiser_GUI juce;
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            ready.set_value();
            juce::MessageManager::getInstance()->runDispatchLoop();
            // The stop message may end the loop while its poster is still inside postMessage(): the queue
            // goes with the framework only once the poster is out.
            stopPosted.get_future().wait();
        });
        started.wait();
    }

    ~MessageThread()
    {
        // Stopped from the loop's own thread: from here, the loop could end and delete the message manager while
        // stopDispatchLoop() still writes to it.
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        stopPosted.set_value();
        thread.join();
    }

    // Runs fn on the message thread and waits for its result.
    template <typename Fn>
    auto call (Fn&& fn)
    {
        std::promise<decltype (fn())> done;
        juce::MessageManager::callAsync ([&] {
            if constexpr (std::is_void_v<decltype (fn())>)
            {
                fn();
                done.set_value();
            }
            else
            {
                done.set_value (fn());
            }
        });
        return done.get_future().get();
    }

private:
    std::promise<void> stopPosted;
    std::thread thread;
};
} // namespace BenchmarkSupport
