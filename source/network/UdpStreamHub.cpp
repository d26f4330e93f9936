/*
 * Shares one UDP socket per port among any number of listeners in the process. The hub maps ports
 * to PortWorkers under hubLock, creating a worker with a port's first listener and destroying it,
 * thread joined, with its last. Each worker's thread binds the port with retries, then polls the
 * socket together with a wake eventfd. After each successful wait it delivers any datagram as text
 * to every listener and calls onIdle, all under listenerLock, so removing a listener waits out a
 * callback in progress. A failed wait shuts the socket down and binds a new one.
 */
#include "network/UdpStreamHub.h"

#include "platform/DatagramSocketControl.h"
#include "platform/ProcessWideShared.h"

#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace KOV
{
namespace
{
// One byte more than the largest datagram read, so the zero written after it always fits: a
// 65535-byte read puts it at index 65535.
constexpr int receiveBufferSize = 65536;
constexpr int maxDatagramSize = 65535;
// Pause between bind attempts; recoverPauseMs is the pause after a failed wait before rebinding.
constexpr int rebindPauseMs = 500;
constexpr int recoverPauseMs = 200;
constexpr int stopTimeoutMs = 2000;

ProcessWideShared<UdpStreamHub> sharedHub;
} // namespace

//==============================================================================
// The datagram up to its first zero byte, each byte one character (bytes above 127 as Latin-1).
juce::String UdpStreamHub::textFromDatagram (const char* data, int size)
{
    // An empty datagram is empty text (the framework's string would peek at the byte after an empty range).
    if (data == nullptr || size <= 0 || data[0] == 0)
        return {};

    // strnlen stops at the first zero byte or at size, whichever comes first.
    const auto length = (int) ::strnlen (data, (size_t) size);
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);

    bool ascii = true;
    for (int i = 0; i < length && ascii; ++i)
        ascii = bytes[i] < 0x80;

    if (ascii)
        return juce::String (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + length));

    // Otherwise each byte is widened to the code point of the same value: bytes 0x41 0xE9 give "A"
    // and U+00E9.
    juce::HeapBlock<juce::juce_wchar> wide ((size_t) length + 1);
    for (int i = 0; i < length; ++i)
        wide[i] = (juce::juce_wchar) bytes[i];
    wide[length] = 0;
    return juce::String (juce::CharPointer_UTF32 (wide.get()));
}

std::shared_ptr<UdpStreamHub> UdpStreamHub::getShared()
{
    return sharedHub.get ([] { return std::make_shared<UdpStreamHub>(); });
}

UdpStreamHub::~UdpStreamHub()
{
    const juce::ScopedLock sl (hubLock);
    workers.clear();
}

void UdpStreamHub::addListener (int port, Listener* listener)
{
    const juce::ScopedLock sl (hubLock);
    // operator[] adds an empty slot for a new port, filled with a worker whose thread starts at
    // once.
    auto& worker = workers[port];
    if (worker == nullptr)
        worker = std::make_unique<PortWorker> (port);

    worker->addListener (listener);
}

void UdpStreamHub::removeListener (int port, Listener* listener)
{
    const juce::ScopedLock sl (hubLock);
    const auto entry = workers.find (port);
    if (entry == workers.end())
        return;

    entry->second->removeListener (listener);

    if (entry->second->getNumListeners() == 0)
    {
        // Deleting the worker waits for its thread, still under hubLock.
        auto worker = std::move (entry->second);
        workers.erase (entry);
        worker.reset();
    }
}

//==============================================================================
UdpStreamHub::PortWorker::PortWorker (int portToBind)
    : juce::Thread ("UDP Hub :" + juce::String (portToBind)),
      port (portToBind)
{
    // Made before startThread, since the thread's loop polls it; on failure it stays -1 and the
    // loop waits on the socket alone.
    wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    startThread();
}

UdpStreamHub::PortWorker::~PortWorker()
{
    // notify ends a pause in wait(), the eventfd ends a poll, and the socket handle is shut down
    // under socketLock as well.
    signalThreadShouldExit();
    notify();
    wakeUp();

    {
        const juce::ScopedLock sl (socketLock);
        if (socket != nullptr)
            Platform::shutdownSocketHandle (socket->getRawSocketHandle());
    }

    // The loop itself ends within one wait; only a listener that does not return can hold it up.
    // Killing the thread then would leave the listener lock taken and the callback half done, so keep waiting.
    if (! waitForThreadToExit (stopTimeoutMs))
        waitForThreadToExit (-1);

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
    }

    // Socket and eventfd are released only after the thread has exited, since its loop uses both.
    socket.reset();
    if (wakeFd >= 0)
        ::close (wakeFd);
}

void UdpStreamHub::PortWorker::addListener (UdpStreamHub::Listener* listener)
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.addIfNotAlreadyThere (listener);
    }
    wakeUp(); // the wait under way was sized for the listeners before this one
}

void UdpStreamHub::PortWorker::wakeUp()
{
    const juce::uint64 one = 1;
    if (wakeFd >= 0)
        [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof (one));
}

int UdpStreamHub::PortWorker::nextWaitMs()
{
    const juce::ScopedLock sl (listenerLock);
    int wait = -1;
    for (auto* listener : listeners)
        if (const auto due = listener->getIdleDueMs(); due >= 0)
            wait = wait < 0 ? due : juce::jmin (wait, due);
    return wait;
}

int UdpStreamHub::PortWorker::waitForData (int timeoutMs)
{
    pollfd fds[2] { { socket->getRawSocketHandle(), POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
    const int r = ::poll (fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0)
        return -1;
    if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0)
    {
        juce::uint64 count = 0;
        // Reading resets the eventfd counter to zero, so the next poll does not return at once.
        [[maybe_unused]] const auto got = ::read (wakeFd, &count, sizeof (count));
    }
    return (fds[0].revents & (POLLIN | POLLHUP)) != 0 ? 1 : 0;
}

void UdpStreamHub::PortWorker::removeListener (UdpStreamHub::Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeFirstMatchingValue (listener);
}

int UdpStreamHub::PortWorker::getNumListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return listeners.size();
}

bool UdpStreamHub::PortWorker::openSocket()
{
    auto fresh = std::make_unique<juce::DatagramSocket> (false);
    {
        const juce::ScopedLock sl (socketLock);
        // The swap under socketLock lets the destructor's shutdown reach whichever socket is
        // current; the old one is destroyed under the lock too.
        std::swap (socket, fresh);
        fresh.reset();
    }

    if (socket->getRawSocketHandle() >= 0)
        Platform::setReuseAddress (socket->getRawSocketHandle());

    socketBound = socket->bindToPort (port); // refuses ports outside 1 to 65535
    return socketBound;
}

void UdpStreamHub::PortWorker::shutdownSocket()
{
    const juce::ScopedLock sl (socketLock);
    if (socket != nullptr)
        socket->shutdown();
    socketBound = false;
}

void UdpStreamHub::PortWorker::run()
{
    juce::HeapBlock<char> buffer ((size_t) receiveBufferSize, true);

    // Retries the bind every rebindPauseMs until it succeeds or the thread is told to exit.
    while (! threadShouldExit())
    {
        if (openSocket())
            break;
        wait (rebindPauseMs);
    }

    while (! threadShouldExit())
    {
        // A wait on a socket that is not bound counts as failed: an unbound port gives no idle ticks.
        const bool usable = socket != nullptr && socket->getRawSocketHandle() >= 0 && socketBound;
        const int ready = usable ? waitForData (nextWaitMs()) : -1;

        if (ready >= 0)
        {
            if (ready == 1 && socket->getRawSocketHandle() >= 0 && socketBound)
            {
                juce::String senderIp;
                int senderPort = 0;
                const int received = socket->read (buffer.get(), maxDatagramSize, false, senderIp, senderPort);

                if (received > 0 && ! threadShouldExit())
                {
                    buffer[received] = 0;
                    const auto payload = textFromDatagram (buffer.get(), received);

                    const juce::ScopedLock sl (listenerLock);
                    for (auto* listener : listeners)
                        listener->onPacket (senderIp, payload);
                }
            }

            // onIdle runs on every pass whose wait did not fail, after a packet as well as on a
            // timeout or a wake.
            const juce::ScopedLock sl (listenerLock);
            for (auto* listener : listeners)
                listener->onIdle();

            continue;
        }

        if (threadShouldExit())
            break;
        // Recovery: drop the socket, pause, then open and bind a new one, pausing longer if that
        // fails too.
        shutdownSocket();
        wait (recoverPauseMs);
        if (threadShouldExit())
            break;
        if (! openSocket())
            wait (rebindPauseMs);
    }

    shutdownSocket();
}
} // namespace KOV
