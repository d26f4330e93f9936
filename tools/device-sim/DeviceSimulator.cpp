/*
 * Simulates the networked device for tests, and runs only inside a private network namespace on
 * loopback or 10.77/16 addresses. start() opens a TCP listener and UDP sockets for discovery,
 * broadcast and sending, then starts threads. One thread accepts HTTP connections into a bounded
 * queue, eight workers serve them, one thread answers discovery datagrams, and one sends the
 * periodic control stream and announcements. Control values and fault-injection settings sit under
 * stateLock. Recorded requests and datagrams sit under recordLock with a condition variable tests
 * wait on, and wakeLock and wake end sleeps early on stop(). The stream goes nowhere until a
 * client fetches /info, which sets the stream target to that client's address.
 */
#include "DeviceSimulator.h"

#include "support/NetworkSandbox.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <locale>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace DeviceSim
{
namespace
{
constexpr int pollSliceMs = 50;         // how quickly a loop notices stop()
constexpr int headTimeoutMs = 2000;     // a client that sends no complete head within this is dropped
// A head longer than this that still has no blank line is dropped without a reply.
constexpr size_t maxHeadBytes = 16384;
// Connections accepted beyond this many waiting ones are closed at once.
constexpr size_t maxQueuedConnections = 64;
constexpr int numWorkers = 8;           // more than the control sender's four threads, so slow replies overlap
// The only payload the discovery loop answers; it is compared byte for byte, with no trimming.
constexpr const char* discoveryQuery = "Ciao Mac ist hier";

bool parseIPv4 (const std::string& text, in_addr& out)
{
    return ::inet_pton (AF_INET, text.c_str(), &out) == 1;
}

bool isTestAddress (const std::string& text)
{
    in_addr a {};
    if (! parseIPv4 (text, a))
        return false;
    const auto v = ntohl (a.s_addr);
    // The top byte is 127, or the top two bytes are 10 and 77: (10 << 8) | 77 is those two bytes
    // as one 16-bit value.
    return (v >> 24) == 127 || (v >> 16) == ((10u << 8) | 77u);
}

std::string addressText (const sockaddr_in& a)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop (AF_INET, &a.sin_addr, text, sizeof (text));
    return text;
}

sockaddr_in makeAddress (const std::string& ip, int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    parseIPv4 (ip, a.sin_addr);
    return a;
}

// The directed broadcast address of the interface network that holds ip (127.0.0.2 -> 127.255.255.255).
std::string broadcastFor (const std::string& ip)
{
    // An empty result means ip did not parse, the interface list could not be read, or no IPv4
    // interface shares ip's network.
    in_addr want {};
    if (! parseIPv4 (ip, want))
        return {};
    const auto w = ntohl (want.s_addr);

    ifaddrs* list = nullptr;
    if (::getifaddrs (&list) != 0)
        return {};

    std::string result;
    for (auto* i = list; i != nullptr && result.empty(); i = i->ifa_next)
    {
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const auto a = ntohl (((sockaddr_in*) i->ifa_addr)->sin_addr.s_addr);
        const auto m = ntohl (((sockaddr_in*) i->ifa_netmask)->sin_addr.s_addr);
        // Skips interfaces whose network, the address masked, differs from ip's.
        if ((a & m) != (w & m))
            continue;
        sockaddr_in b {};
        b.sin_family = AF_INET;
        b.sin_addr.s_addr = htonl ((a & m) | ~m);
        result = addressText (b);
    }
    ::freeifaddrs (list);
    return result;
}

int makeUdpSocket (const std::string& ip, int port, bool broadcast, std::string& error)
{
    // Returns the descriptor, or -1 with error filled in; on a bind failure the socket is closed
    // before returning.
    const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string ("udp socket: ") + std::strerror (errno);
        return -1;
    }
    const int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    if (broadcast)
        ::setsockopt (fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof (one));
    const auto a = makeAddress (ip, port);
    if (::bind (fd, (const sockaddr*) &a, sizeof (a)) != 0)
    {
        error = "bind udp " + ip + ":" + std::to_string (port) + ": " + std::strerror (errno);
        ::close (fd);
        return -1;
    }
    return fd;
}

std::string numberText (double v)
{
    std::ostringstream out;
    // The classic locale always writes a '.' decimal point, whatever the process locale. Default
    // stream precision gives six significant digits, so 127.5 prints as "127.5".
    out.imbue (std::locale::classic());
    out << v;
    return out.str();
}

std::string httpReply (const std::string& status, const std::string& contentType, std::string body)
{
    // Content-Length is taken from body each time, so padding the body also updates the header.
    auto make = [&] {
        return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "\r\nContent-Length: "
               + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    auto reply = make();
    // The host treats "404" anywhere in a reply as not found: keep a good page free of it.
    while (status.rfind ("200", 0) == 0 && reply.find ("404") != std::string::npos)
    {
        body += " ";
        reply = make();
    }
    return reply;
}

bool sendAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        // MSG_NOSIGNAL turns a peer that has gone into a failed send instead of SIGPIPE; short
        // sends are resumed from where they stopped.
        const auto n = ::send (fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

std::string pageOf (const std::string& path)
{
    // The page without its query, so "/knob?3/12.5" becomes "/knob".
    const auto q = path.find ('?');
    return q == std::string::npos ? path : path.substr (0, q);
}
} // namespace

DeviceSimulator::DeviceSimulator (Config config)
    : cfg (std::move (config)),
      streamInterval (cfg.streamIntervalMs),
      announceInterval (cfg.announceIntervalMs)
{
    // The stream reports 10 for index 13 until setControl or a /knob request changes it.
    controls[13] = 10.0;
}

DeviceSimulator::~DeviceSimulator()
{
    stop();
}

// An empty string means the namespace and interface checks passed; start() refuses to open any
// socket otherwise.
std::string DeviceSimulator::whyNotSafeToRun()
{
    // The namespace the process started in is unknown here; the interface check is what keeps packets home.
    return TestSupport::whyNotIsolated ({}, TestSupport::currentNetworkNamespace(),
                                        TestSupport::listInterfaceAddresses());
}

std::string DeviceSimulator::lastError() const
{
    // Read under the lock because start()'s failure path writes error under the same lock.
    const std::lock_guard<std::mutex> l (stateLock);
    return error;
}

bool DeviceSimulator::start()
{
    // A second start() while running does nothing and reports success.
    if (running)
        return true;

    // Every failure records its reason for lastError() and closes any sockets already opened, so a
    // failed start leaves no descriptors behind.
    auto fail = [this] (const std::string& why) {
        {
            const std::lock_guard<std::mutex> l (stateLock);
            error = why;
        }
        closeSockets();
        return false;
    };

    if (const auto why = whyNotSafeToRun(); ! why.empty())
        return fail ("refusing to run outside a private network: " + why);
    if (! isTestAddress (cfg.bindAddress))
        return fail ("bind address " + cfg.bindAddress + " is not a test address (127/8, 10.77/16)");

    // An explicit broadcast address wins. Otherwise it is derived from the bind address's
    // interface, and may then be empty.
    bcastAddress = cfg.broadcastAddress.empty() ? broadcastFor (cfg.bindAddress) : cfg.broadcastAddress;

    std::string why;
    httpFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (httpFd < 0)
        return fail (std::string ("tcp socket: ") + std::strerror (errno));
    const int one = 1;
    ::setsockopt (httpFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    auto a = makeAddress (cfg.bindAddress, cfg.httpPort);
    // Port 0 lets the system pick a free port; getsockname below reads which port it picked.
    if (::bind (httpFd, (const sockaddr*) &a, sizeof (a)) != 0 || ::listen (httpFd, 64) != 0)
        return fail ("bind tcp " + cfg.bindAddress + ":" + std::to_string (cfg.httpPort) + ": " + std::strerror (errno));
    socklen_t len = sizeof (a);
    ::getsockname (httpFd, (sockaddr*) &a, &len);
    boundHttpPort = ntohs (a.sin_port);

    if ((discoveryFd = makeUdpSocket (cfg.bindAddress, cfg.discoveryPort, false, why)) < 0)
        return fail (why);
    // The extra broadcast listener is made only when asked for, when a broadcast address is known,
    // and when it differs from the bind address, so the same address is never bound twice.
    if (cfg.listenForBroadcasts && ! bcastAddress.empty() && bcastAddress != cfg.bindAddress
        && (broadcastFd = makeUdpSocket (bcastAddress, cfg.discoveryPort, false, why)) < 0)
        return fail (why);
    // The sending socket is bound to the bind address on a free port, with broadcast allowed for
    // announcements.
    if ((sendFd = makeUdpSocket (cfg.bindAddress, 0, true, why)) < 0)
        return fail (why);

    // running is set only once every socket exists, because the loops read the descriptors without
    // a lock.
    running = true;
    threads.emplace_back ([this] { acceptLoop(); });
    for (int i = 0; i < numWorkers; ++i)
        threads.emplace_back ([this] { workerLoop(); });
    threads.emplace_back ([this] { discoveryLoop(); });
    threads.emplace_back ([this] { senderLoop(); });
    return true;
}

void DeviceSimulator::stop()
{
    // exchange makes only the first of concurrent or repeated calls do the shutdown.
    if (! running.exchange (false))
        return;

    queueChanged.notify_all();
    {
        const std::lock_guard<std::mutex> l (wakeLock);
        // Notified under wakeLock so a sleeper between its predicate check and its wait still sees
        // running go false.
        wake.notify_all();
    }
    // The workers and the accept loop wait on queueLock with a 50 ms timeout, so they all return
    // soon after running goes false.
    for (auto& t : threads)
        t.join();
    threads.clear();

    // Connections still queued are closed only after every thread has joined, when nothing else
    // touches the queue.
    for (auto& c : connections)
        ::close (c.fd);
    connections.clear();
    closeSockets();
}

void DeviceSimulator::closeSockets()
{
    // Each descriptor is reset to -1, so a second call closes nothing twice and sendDatagram sees
    // a closed sender.
    for (int* fd : { &httpFd, &discoveryFd, &broadcastFd, &sendFd })
    {
        if (*fd >= 0)
            ::close (*fd);
        *fd = -1;
    }
}

//==============================================================================
void DeviceSimulator::setControl (int index, double value)
{
    // Indices out of range are ignored here, and reading one returns 0.0.
    if (index < 0 || index >= numControls)
        return;
    const std::lock_guard<std::mutex> l (stateLock);
    controls[(size_t) index] = value;
}

double DeviceSimulator::control (int index) const
{
    if (index < 0 || index >= numControls)
        return 0.0;
    const std::lock_guard<std::mutex> l (stateLock);
    return controls[(size_t) index];
}

void DeviceSimulator::setOverride (int index, bool overridden)
{
    if (index < 0 || index >= numControls)
        return;
    const std::lock_guard<std::mutex> l (stateLock);
    overrides[(size_t) index] = overridden;
}

bool DeviceSimulator::isOverridden (int index) const
{
    if (index < 0 || index >= numControls)
        return false;
    const std::lock_guard<std::mutex> l (stateLock);
    return overrides[(size_t) index];
}

void DeviceSimulator::setComp (int value)
{
    const std::lock_guard<std::mutex> l (stateLock);
    compValue = value;
}

int DeviceSimulator::comp() const
{
    const std::lock_guard<std::mutex> l (stateLock);
    return compValue;
}

void DeviceSimulator::setStreamPaused (bool paused)
{
    const std::lock_guard<std::mutex> l (stateLock);
    streamPaused = paused;
}

void DeviceSimulator::setStreamNumbered (bool numbered)
{
    const std::lock_guard<std::mutex> l (stateLock);
    streamNumbered = numbered;
}

void DeviceSimulator::setStreamIntervalMs (int ms)
{
    {
        const std::lock_guard<std::mutex> l (stateLock);
        // Kept at 1 ms or more. The sender loop reads it on every pass, but a send already
        // scheduled keeps its old time.
        streamInterval = std::max (1, ms);
    }
    const std::lock_guard<std::mutex> l (wakeLock);
    wake.notify_all();
}

void DeviceSimulator::setStreamTarget (const std::string& ip, int port)
{
    const std::lock_guard<std::mutex> l (stateLock);
    streamIp = ip;
    streamToPort = port;
}

std::string DeviceSimulator::streamTargetAddress() const
{
    const std::lock_guard<std::mutex> l (stateLock);
    return streamIp;
}

void DeviceSimulator::setAnnounceIntervalMs (int ms)
{
    {
        const std::lock_guard<std::mutex> l (stateLock);
        // 0 turns periodic announcements off; negative values become 0.
        announceInterval = std::max (0, ms);
    }
    const std::lock_guard<std::mutex> l (wakeLock);
    wake.notify_all();
}

void DeviceSimulator::setReplyDelayMs (int ms)
{
    const std::lock_guard<std::mutex> l (stateLock);
    replyDelayMs = std::max (0, ms);
}

void DeviceSimulator::setPageMode (PageMode mode)
{
    const std::lock_guard<std::mutex> l (stateLock);
    pageMode = mode;
}

void DeviceSimulator::setShortPageLength (size_t bytes)
{
    const std::lock_guard<std::mutex> l (stateLock);
    shortLength = bytes;
}

void DeviceSimulator::setRawReply (const std::string& page, const std::string& bytes)
{
    const std::lock_guard<std::mutex> l (stateLock);
    // Keyed by page without query; such bytes are sent verbatim and take precedence over the page
    // mode and the method.
    rawReplies[page] = bytes;
}

void DeviceSimulator::clearRawReplies()
{
    const std::lock_guard<std::mutex> l (stateLock);
    rawReplies.clear();
}

// A first part of 0, or one at least as long as the reply, sends the reply whole.
void DeviceSimulator::setSplitReply (size_t firstPartBytes, int gapMs)
{
    const std::lock_guard<std::mutex> l (stateLock);
    splitFirst = firstPartBytes;
    splitGapMs = std::max (0, gapMs);
}

void DeviceSimulator::setDiscoveryAnswers (bool answer)
{
    const std::lock_guard<std::mutex> l (stateLock);
    discoveryAnswers = answer;
}

void DeviceSimulator::setDiscoveryReply (const std::string& reply)
{
    const std::lock_guard<std::mutex> l (stateLock);
    // An empty override means the built-in discoveryReply() is sent.
    discoveryOverride = reply;
}

//==============================================================================
std::vector<ReceivedRequest> DeviceSimulator::requests() const
{
    const std::lock_guard<std::mutex> l (recordLock);
    return received;
}

size_t DeviceSimulator::requestCount() const
{
    const std::lock_guard<std::mutex> l (recordLock);
    return received.size();
}

bool DeviceSimulator::waitForRequests (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (recordLock);
    // recordChanged is shared with discovery recording, so the predicate is checked again on each
    // wake-up.
    return recordChanged.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
}

void DeviceSimulator::clearRequests()
{
    const std::lock_guard<std::mutex> l (recordLock);
    // Clears both the HTTP requests and the discovery datagrams.
    received.clear();
    queries.clear();
}

void DeviceSimulator::setRequestObserver (std::function<void (const ReceivedRequest&)> newObserver)
{
    const std::lock_guard<std::mutex> l (recordLock);
    // The observer is copied out under the lock and called outside it, so it may call requests()
    // and other recordLock methods without deadlock.
    observer = std::move (newObserver);
}

std::vector<ReceivedDatagram> DeviceSimulator::discoveryQueries() const
{
    const std::lock_guard<std::mutex> l (recordLock);
    return queries;
}

bool DeviceSimulator::waitForDiscoveryQueries (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (recordLock);
    return recordChanged.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return queries.size() >= count; });
}

//==============================================================================
std::string DeviceSimulator::dinfoPage() const
{
    // The firmware and hardware lines are fixed text; only the name and serial come from the
    // configuration.
    std::string body = cfg.name + " device information\n"
                       "Name: " + cfg.name + "\n"
                       "SNR: \"" + cfg.serial + "\"\n"
                       "Firmware: 2.1.0\n"
                       "Hardware: Rev. C\n"
                       "Controls: 13 front panel, 1 display\n";
    // The host only takes pages of 200 characters or more as genuine.
    while (body.size() < 240)
        body += "-";
    body += "\n";
    return httpReply ("200 OK", "text/plain", body);
}

std::string DeviceSimulator::infoPage() const
{
    // port is the configured stream port, the same port the /info handler later sends the stream
    // to.
    const std::string body = "{\"name\": \"" + cfg.name + "\", \"port\": " + std::to_string (cfg.streamPort)
                             + ", \"serial\": \"" + cfg.serial + "\", \"version\": \"2.1.0\"}";
    return httpReply ("200 OK", "application/json", body);
}

std::string DeviceSimulator::discoveryReply() const
{
    // The serial starts three characters after the first colon.
    return "{\"SNR\": \"" + cfg.serial + "\", \"name\": \"" + cfg.name + "\"}";
}

std::string DeviceSimulator::streamPayload() const
{
    const std::lock_guard<std::mutex> l (stateLock);
    std::string text = "{\"knobs\":[";
    // Each control becomes [value,0,0,0,override]; control 0 at 127.5, not overridden, gives
    // [127.5,0,0,0,0].
    for (int i = 0; i < numControls; ++i)
    {
        if (i > 0)
            text += ",";
        text += "[" + numberText (controls[(size_t) i]) + ",0,0,0," + (overrides[(size_t) i] ? "1" : "0") + "]";
    }
    // Numbered streams carry the count of datagrams sent so far plus one, so the first carries 1.
    // Otherwise the value set by setComp is sent.
    const long comp = streamNumbered ? streamSent.load() + 1 : compValue;
    text += "], \"comp\":" + std::to_string (comp) + "}";
    return text;
}

std::vector<std::pair<std::string, std::string>> DeviceSimulator::parseKnobPairs (const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // "/knob?3/12.5/7/0" yields (3, 12.5) and (7, 0). A part left without a partner is dropped,
    // and "/knob?3/" yields (3, "").
    const auto q = path.find ('?');
    if (q == std::string::npos)
        return pairs;

    std::vector<std::string> parts;
    size_t from = q + 1;
    // <= lets a trailing slash produce a final empty part instead of stopping early.
    while (from <= path.size())
    {
        const auto slash = path.find ('/', from);
        const auto end = slash == std::string::npos ? path.size() : slash;
        parts.push_back (path.substr (from, end - from));
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        pairs.emplace_back (parts[i], parts[i + 1]);
    return pairs;
}

void DeviceSimulator::applyPairs (const std::vector<std::pair<std::string, std::string>>& pairs)
{
    const std::lock_guard<std::mutex> l (stateLock);
    for (const auto& [id, value] : pairs)
    {
        int index = -1;
        const auto idEnd = id.data() + id.size();
        // The whole id must be an integer in range, so "3x" or "-1" is skipped.
        if (std::from_chars (id.data(), idEnd, index).ptr != idEnd || index < 0 || index >= numControls)
            continue;
        double v = 0.0;
        const auto valueEnd = value.data() + value.size();
        // Empty values and values with trailing characters are skipped; from_chars reads the
        // number the same in any locale.
        if (value.empty() || std::from_chars (value.data(), valueEnd, v).ptr != valueEnd)
            continue;
        controls[(size_t) index] = v;
    }
}

//==============================================================================
bool DeviceSimulator::sleepUnlessStopped (int ms)
{
    std::unique_lock<std::mutex> l (wakeLock);
    // Returns false as soon as stop() has been called, so callers can abandon a delayed reply.
    wake.wait_for (l, std::chrono::milliseconds (ms), [this] { return ! running.load(); });
    return running.load();
}

bool DeviceSimulator::sendDatagram (const std::string& ip, int port, const std::string& payload)
{
    // Nothing is sent before a target is known: the stream target's address stays empty until a
    // client fetches /info.
    if (sendFd < 0 || ip.empty() || port <= 0)
        return false;
    const auto a = makeAddress (ip, port);
    return ::sendto (sendFd, payload.data(), payload.size(), 0, (const sockaddr*) &a, sizeof (a)) >= 0;
}

void DeviceSimulator::sendStreamDatagram (const std::string& payload)
{
    std::string ip;
    int port = 0;
    {
        const std::lock_guard<std::mutex> l (stateLock);
        ip = streamIp;
        port = streamToPort;
    }
    // Only successful sends are counted, and that count numbers the stream payloads.
    if (sendDatagram (ip, port, payload))
        ++streamSent;
}

bool DeviceSimulator::announceOnce (const std::string& payload)
{
    // An empty payload announces the default discovery reply.
    return sendDatagram (bcastAddress, cfg.announcePort, payload.empty() ? discoveryReply() : payload);
}

void DeviceSimulator::senderLoop()
{
    auto nextStream = Clock::now();
    auto nextAnnounce = Clock::now();

    while (running)
    {
        int interval = 0, announceEvery = 0;
        bool paused = false;
        {
            // A snapshot under the lock, so setters can change these while the loop is running.
            const std::lock_guard<std::mutex> l (stateLock);
            interval = streamInterval;
            announceEvery = announceInterval;
            paused = streamPaused;
        }

        const auto now = Clock::now();
        if (now >= nextStream)
        {
            if (! paused)
                sendStreamDatagram (streamPayload());
            // The next send time advances even while paused, so resuming waits for the next slot
            // rather than sending at once.
            nextStream = now + std::chrono::milliseconds (interval);
        }
        if (announceEvery > 0 && now >= nextAnnounce)
        {
            announceOnce();
            nextAnnounce = now + std::chrono::milliseconds (announceEvery);
        }

        // Sleeps until the next send or announcement, but at most one poll slice.
        auto until = std::min (nextStream, now + std::chrono::milliseconds (pollSliceMs));
        if (announceEvery > 0)
            until = std::min (until, nextAnnounce);
        std::unique_lock<std::mutex> l (wakeLock);
        wake.wait_until (l, until, [this] { return ! running.load(); });
    }
}

void DeviceSimulator::discoveryLoop()
{
    std::vector<char> buffer (65536);

    while (running)
    {
        // With no broadcast listener, count is 1, so poll looks only at the first entry.
        pollfd fds[2] = { { discoveryFd, POLLIN, 0 }, { broadcastFd, POLLIN, 0 } };
        const nfds_t count = broadcastFd >= 0 ? 2 : 1;
        if (::poll (fds, count, pollSliceMs) <= 0)
            continue;

        for (nfds_t i = 0; i < count; ++i)
        {
            if ((fds[i].revents & POLLIN) == 0)
                continue;
            sockaddr_in from {};
            socklen_t len = sizeof (from);
            const auto n = ::recvfrom (fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT, (sockaddr*) &from, &len);
            if (n < 0)
                continue;

            // Every datagram is recorded, whether or not it gets an answer.
            ReceivedDatagram d { addressText (from), ntohs (from.sin_port), std::string (buffer.data(), (size_t) n), Clock::now() };
            {
                const std::lock_guard<std::mutex> l (recordLock);
                queries.push_back (d);
            }
            recordChanged.notify_all();

            bool answer = false;
            std::string reply;
            {
                const std::lock_guard<std::mutex> l (stateLock);
                answer = discoveryAnswers;
                reply = discoveryOverride;
            }
            // Only the exact query is answered, and only while answers are switched on.
            if (! answer || d.payload != discoveryQuery)
                continue;
            if (reply.empty())
                reply = discoveryReply();
            // Reply from the unicast socket so the sender sees the device's own address.
            const auto to = makeAddress (d.sender, d.senderPort);
            ::sendto (discoveryFd, reply.data(), reply.size(), 0, (const sockaddr*) &to, sizeof (to));
        }
    }
}

void DeviceSimulator::acceptLoop()
{
    while (running)
    {
        pollfd p { httpFd, POLLIN, 0 };
        if (::poll (&p, 1, pollSliceMs) <= 0)
            continue;
        sockaddr_in from {};
        socklen_t len = sizeof (from);
        // SOCK_CLOEXEC keeps the connection from leaking into any process started by a test.
        const int fd = ::accept4 (httpFd, (sockaddr*) &from, &len, SOCK_CLOEXEC);
        if (fd < 0)
            continue;

        std::unique_lock<std::mutex> l (queueLock);
        // Queue full: the connection is closed without a reply.
        if (connections.size() >= maxQueuedConnections)
        {
            l.unlock();
            ::close (fd);
            continue;
        }
        connections.push_back ({ fd, addressText (from) });
        l.unlock();
        // Notified after unlocking, so the woken worker can take queueLock at once.
        queueChanged.notify_one();
    }
}

void DeviceSimulator::workerLoop()
{
    while (running)
    {
        HttpConnection c;
        {
            std::unique_lock<std::mutex> l (queueLock);
            // The timeout lets a worker notice stop() even without a notification.
            queueChanged.wait_for (l, std::chrono::milliseconds (pollSliceMs),
                                   [this] { return ! connections.empty() || ! running.load(); });
            if (connections.empty() || ! running)
                continue;
            c = connections.front();
            connections.pop_front();
        }
        // A worker serves one connection at a time and closes it after serve(), whatever serve()
        // sent.
        serve (c);
        ::close (c.fd);
    }
}

void DeviceSimulator::serve (const HttpConnection& connection)
{
    std::string head;
    // One deadline covers the whole head, so a client trickling bytes is still dropped after two
    // seconds.
    const auto deadline = Clock::now() + std::chrono::milliseconds (headTimeoutMs);
    char buffer[4096];

    while (running && head.find ("\r\n\r\n") == std::string::npos && head.size() < maxHeadBytes)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return;
        pollfd p { connection.fd, POLLIN, 0 };
        // Each wait is capped at a poll slice so stop() is noticed; a timeout only goes round the
        // loop again.
        if (::poll (&p, 1, (int) std::min<long long> (left, pollSliceMs)) <= 0)
            continue;
        const auto n = ::recv (connection.fd, buffer, sizeof (buffer), 0);
        if (n <= 0)
            return;
        head.append (buffer, (size_t) n);
    }

    const auto headEnd = head.find ("\r\n\r\n");
    // Timed out, closed, or over maxHeadBytes without a blank line: nothing is recorded or sent.
    if (headEnd == std::string::npos)
        return;

    ReceivedRequest request;
    request.time = Clock::now();
    // Only the head is kept; any body bytes read with it are dropped.
    request.head = head.substr (0, headEnd);
    request.peer = connection.peer;

    const auto lineEnd = request.head.find ("\r\n");
    std::istringstream line (request.head.substr (0, lineEnd));
    line >> request.method >> request.path;
    // Knob pairs are parsed only for /knob, so other pages record none.
    if (pageOf (request.path) == "/knob")
        request.pairs = parseKnobPairs (request.path);

    std::function<void (const ReceivedRequest&)> notify;
    {
        const std::lock_guard<std::mutex> l (recordLock);
        // The request is recorded before any reply, so a test waiting on the record sees it even
        // when no reply follows.
        received.push_back (request);
        notify = observer;
    }
    recordChanged.notify_all();
    if (notify)
        notify (request);

    int delay = 0, gap = 0;
    size_t first = 0;
    {
        // The delay and split settings are read once, so changing them does not affect a reply
        // already under way.
        const std::lock_guard<std::mutex> l (stateLock);
        delay = replyDelayMs;
        first = splitFirst;
        gap = splitGapMs;
    }

    const auto reply = replyFor (request);
    // No reply means the worker closes the connection without sending anything.
    if (reply.empty())
        return;
    if (delay > 0 && ! sleepUnlessStopped (delay))
        return;

    if (first > 0 && first < reply.size())
    {
        // A failed first part, or stop() during the gap, abandons the rest of the reply.
        if (! sendAll (connection.fd, reply.data(), first) || ! sleepUnlessStopped (gap))
            return;
        sendAll (connection.fd, reply.data() + first, reply.size() - first);
    }
    else
    {
        sendAll (connection.fd, reply.data(), reply.size());
    }
    ::shutdown (connection.fd, SHUT_WR);
}

std::string DeviceSimulator::replyFor (const ReceivedRequest& request)
{
    const auto page = pageOf (request.path);

    PageMode mode;
    size_t cut = 0;
    {
        const std::lock_guard<std::mutex> l (stateLock);
        if (const auto raw = rawReplies.find (page); raw != rawReplies.end())
            return raw->second;
        mode = pageMode;
        cut = shortLength;
    }

    if (mode == PageMode::noReply)
        return {};
    const auto notFound = httpReply ("404 Not Found", "text/html",
                                     "<html><body><h1>Error 404</h1><p>Page not found</p></body></html>\n");
    // Any method other than GET gets the 404 page, even on known pages.
    if (mode == PageMode::notFound || request.method != "GET")
        return notFound;

    std::string reply;
    if (page == "/dinfo")
    {
        reply = dinfoPage();
    }
    else if (page == "/info")
    {
        // Called after stateLock was released above, because setStreamTarget takes that lock
        // itself. From now on the stream goes to this client's address on the configured stream
        // port.
        setStreamTarget (request.peer, cfg.streamPort);
        reply = infoPage();
    }
    else if (page == "/knob")
    {
        // The reply is OK even when every pair was skipped as invalid.
        applyPairs (request.pairs);
        reply = httpReply ("200 OK", "text/plain", "OK\n");
    }
    else
    {
        reply = notFound;
    }

    // The cut counts bytes of the whole reply, so a short length can end the reply inside its
    // headers.
    if (mode == PageMode::shortPage && reply.size() > cut)
        reply.resize (cut);
    return reply;
}
} // namespace DeviceSim
