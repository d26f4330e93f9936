#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace KOV
{
// The process's receiver of device stream datagrams (and of the passive listen's): one socket and one thread per
// UDP port in use, shared by every listener subscribed to that port, each of which gets every datagram. Knows
// nothing of devices or their content.
class UdpStreamHub
{
public:
    // Called on the port's thread with the port's listener lock held: return quickly, and never
    // subscribe or unsubscribe from inside a call.
    struct Listener
    {
        virtual ~Listener() = default;
        // One datagram; senderIp in dotted decimal, payload the datagram's bytes as Latin-1 text up to
        // its first zero byte.
        virtual void onPacket (const juce::String& senderIp, const juce::String& payload) = 0;
        // After every wait for data, whether or not data came.
        virtual void onIdle() = 0;
        // How long the next wait for data may last for this listener's sake, in ms; negative: as long as it
        // takes. The port's thread sleeps for the shortest of its listeners' answers. Same thread and lock
        // as the other calls.
        virtual int getIdleDueMs() { return 100; }
    };

    UdpStreamHub() = default;
    ~UdpStreamHub();

    // A datagram's payload as listeners get it: its bytes up to the first zero byte, as Latin-1. Pure.
    static juce::String textFromDatagram (const char* data, int size);

    // The process's hub, made when none is alive. Never kept alive by anything but its holders.
    static std::shared_ptr<UdpStreamHub> getShared();

    void addListener (int port, Listener* listener);

    // When this returns, the listener is no longer called for that port and no call into it is running.
    void removeListener (int port, Listener* listener);

    class PortWorker : public juce::Thread
    {
    public:
        explicit PortWorker (int port);
        ~PortWorker() override;

        void run() override;

        bool openSocket();

        // Inside a juce::Thread, plain "Listener" would name the thread's own listener type.
        void addListener (UdpStreamHub::Listener* listener);
        void removeListener (UdpStreamHub::Listener* listener);
        int getNumListeners() const;

    private:
        void shutdownSocket();
        void wakeUp();
        // 1: data to read; 0: the time ran out or the thread was woken; -1: the socket failed.
        int waitForData (int timeoutMs);
        int nextWaitMs();

        const int port;
        std::unique_ptr<juce::DatagramSocket> socket;
        juce::CriticalSection listenerLock;
        juce::Array<UdpStreamHub::Listener*> listeners;

        // Only this thread replaces or closes the socket; the lock keeps the destructor's shutdown from
        // touching a handle that is being closed at the same moment.
        juce::CriticalSection socketLock;
        bool socketBound = false;
        // Written to wake the thread from its wait: a listener came, or the worker is going.
        int wakeFd = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortWorker)
    };

private:
    juce::CriticalSection hubLock;
    std::map<int, std::unique_ptr<PortWorker>> workers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UdpStreamHub)
};
} // namespace KOV
