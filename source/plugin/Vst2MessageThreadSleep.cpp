// The framework's plug-in message thread is declared with its X11 window system.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/Vst2MessageThreadSleep.h"

#include <juce_audio_processors/juce_audio_processors.h>

#if JUCE_LINUX
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
 #include <juce_events/native/juce_linux_EventLoopInternal.h>

 #include <poll.h>
 #include <sys/eventfd.h>
 #include <unistd.h>

 #include <atomic>
 #include <cerrno>
 #include <vector>
#endif

#include "platform/ProcessWideShared.h"

namespace KOV
{
#if JUCE_LINUX
struct Vst2MessageThreadSleep::Waiter final : public std::enable_shared_from_this<Waiter>,
                                             private juce::Thread::Listener,
                                             private juce::LinuxEventLoopInternal::Listener
{
    Waiter()
    {
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
    }

    ~Waiter() override
    {
        ::close (armFd);
        ::close (wakeFd);
    }

    void start()
    {
        // The callback holds the waiter: a wait in progress outlives the instances' release.
        juce::LinuxEventLoop::registerFdCallback (armFd, [self = shared_from_this()] (int) { self->onArmReady(); });
        arm();
    }

    void finish()
    {
        closing = true;
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        juce::LinuxEventLoop::unregisterFdCallback (armFd);
        wake();
    }

    void arm()
    {
        if (! armed.exchange (true))
            signal (armFd);
    }

    static bool isFrameworkThread()
    {
        return dynamic_cast<juce::MessageThread*> (juce::Thread::getCurrentThread()) != nullptr;
    }

private:
    static void signal (int fd)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
    }

    static void drain (int fd)
    {
        uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read (fd, &count, sizeof (count));
    }

    void wake() { signal (wakeFd); }

    // On whichever thread dispatches the framework's events.
    void onArmReady()
    {
        if (closing || ! isFrameworkThread())
        {
            // A host's thread drives the events: it must neither sleep here nor find us ready again and again.
            armed = false;
            drain (armFd);
            return;
        }

        const auto self = shared_from_this();
        auto* thread = juce::Thread::getCurrentThread();
        thread->addListener (this);
        while (! thread->threadShouldExit() && ! closing)
            waitAndDispatch();
        thread->removeListener (this);
    }

    // Sleeps until one of the framework's sources, or our wake-up, is ready; then runs the ready ones' callbacks.
    void waitAndDispatch()
    {
        std::vector<pollfd> fds { { wakeFd, POLLIN, 0 } };
        for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            if (fd != armFd)
                fds.push_back ({ fd, POLLIN, 0 });

        if (::poll (fds.data(), (nfds_t) fds.size(), -1) <= 0)
            return; // a signal: look again

        if (fds[0].revents != 0)
            drain (wakeFd);
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents != 0 && ! closing)
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fds[i].fd);
    }

    // The thread is being stopped: the wait ends, so that the framework's loop sees it.
    void exitSignalSent() override { wake(); }
    // A source came or went: wait on the new set.
    void fdCallbacksChanged() override { wake(); }

    const int armFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> armed { false };
    std::atomic<bool> closing { false };
};

namespace
{
ProcessWideShared<Vst2MessageThreadSleep> sharedSleep;
} // namespace

std::shared_ptr<Vst2MessageThreadSleep> Vst2MessageThreadSleep::getShared()
{
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_VST)
        return nullptr;
    return sharedSleep.get ([] { return std::shared_ptr<Vst2MessageThreadSleep> (new Vst2MessageThreadSleep()); });
}

Vst2MessageThreadSleep::Vst2MessageThreadSleep() : waiter (std::make_shared<Waiter>())
{
    waiter->start();
}

Vst2MessageThreadSleep::~Vst2MessageThreadSleep()
{
    waiter->finish();
}

void Vst2MessageThreadSleep::rearm()
{
    if (Waiter::isFrameworkThread())
        waiter->arm();
}
#else
struct Vst2MessageThreadSleep::Waiter
{
};

std::shared_ptr<Vst2MessageThreadSleep> Vst2MessageThreadSleep::getShared() { return nullptr; }
Vst2MessageThreadSleep::Vst2MessageThreadSleep() = default;
Vst2MessageThreadSleep::~Vst2MessageThreadSleep() = default;
void Vst2MessageThreadSleep::rearm() {}
#endif
} // namespace KOV
