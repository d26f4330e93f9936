#include "core/DetachedJobs.h"

#include "platform/ProcessWideShared.h"

#include <system_error>

namespace KOV
{
namespace
{
// Constant-initialised and defined first, so it outlives the unload guard below.
ProcessWideShared<DetachedJobs> current;

// Last line of defence when the library is unloaded or the program exits while some holder still keeps an
// owner with jobs: nothing of ours may run after the code is gone.
struct EndAtUnload
{
    ~EndAtUnload() { DetachedJobs::endAllInProcess(); }
} endAtUnload;
} // namespace

bool DetachedJobs::Job::setWakeUp (std::function<void()> fn)
{
    const std::lock_guard<std::mutex> sl (lock);
    if (exitRequested)
        return false;
    wakeUp = std::move (fn);
    return true;
}

void DetachedJobs::Job::clearWakeUp()
{
    const std::lock_guard<std::mutex> sl (lock);
    wakeUp = nullptr;
}

void DetachedJobs::Job::requestExit()
{
    const std::lock_guard<std::mutex> sl (lock);
    exitRequested = true;
    if (wakeUp)
        wakeUp();
}

std::shared_ptr<DetachedJobs> DetachedJobs::getShared()
{
    return current.get ([] { return std::shared_ptr<DetachedJobs> (new DetachedJobs()); });
}

bool DetachedJobs::launch (const juce::String& threadName, std::function<void (Job&)> work)
{
    const std::lock_guard<std::mutex> sl (lock);

    // Threads that have returned are joined here, so that they do not pile up.
    for (auto it = running.begin(); it != running.end();)
    {
        if ((*it)->finished)
        {
            (*it)->thread.join();
            it = running.erase (it);
        }
        else
        {
            ++it;
        }
    }

    auto entry = std::make_unique<Running>();
    auto* raw = entry.get();
    try
    {
        raw->thread = std::thread ([raw, threadName, work = std::move (work)] {
            juce::Thread::setCurrentThreadName (threadName);
            try
            {
                work (raw->job);
            }
            catch (...) // an exception leaving a thread would end the host
            {
            }
            raw->finished = true;
        });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    running.push_back (std::move (entry));
    return true;
}

void DetachedJobs::endAll()
{
    const std::lock_guard<std::mutex> sl (lock);
    for (auto& entry : running)
        entry->job.requestExit();
    for (auto& entry : running)
        if (entry->thread.joinable())
            entry->thread.join();
    running.clear();
}

void DetachedJobs::endAllInProcess()
{
    if (auto owner = current.find())
        owner->endAll();
}

DetachedJobs::~DetachedJobs()
{
    endAll();
}
} // namespace KOV
