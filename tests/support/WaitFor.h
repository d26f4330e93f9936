#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace TestSupport
{
// Polls a condition until it holds or the time is up, without running the message loop: for code that works on
// threads of its own. Returns whether the condition holds. Call from the test's thread.
inline bool waitFor (const std::function<bool()>& condition,
                     std::chrono::milliseconds limit = std::chrono::milliseconds (5000))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return condition();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace TestSupport
