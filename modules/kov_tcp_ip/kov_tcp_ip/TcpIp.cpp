#include "core/StateIds.h"
#include "network/LogFile.h"
#include "platform/Sockets.h"

#include <cstring>
#include <limits>

namespace KOV
{
namespace
{
// The lines the "No webpage specified" records name, one per operation.
constexpr int getPageLogLine = 135;
constexpr int sendGetRequestLogLine = 199;

bool isMessageThreadOrNone()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}
} // namespace

TcpIp::TcpIp (const juce::String&, juce::ValueTree& stateToUse)
    : state (stateToUse)
{
    deviceIp.referTo (state.getPropertyAsValue (StateIds::DEVICE_IP, nullptr));
    webPort = state.hasProperty (StateIds::HTTP_PORT) ? (int) state.getProperty (StateIds::HTTP_PORT) : 80;
    refreshMirrors();
    state.addListener (this);
}

TcpIp::~TcpIp()
{
    state.removeListener (this);
}

juce::String TcpIp::getPage (juce::String page, const juce::String& host)
{
    juce::String reply;
    return exchange (page, host, getPageLogLine, reply) == 1 ? reply : juce::String ("Error");
}

int TcpIp::sendGetRequest (juce::String page, const juce::String& host)
{
    juce::String reply;
    return exchange (page, host, sendGetRequestLogLine, reply);
}

int TcpIp::exchange (const juce::String& page, const juce::String& host, int logLine, juce::String& reply)
{
    if (page.isEmpty())
    {
        juce::String deviceName;
        {
            const std::lock_guard<std::mutex> lock (mirrorLock);
            deviceName = deviceNameMirror;
        }
        writeToLogFile (202, "No webpage specified", __FILE__, logLine, deviceName.toStdString());
        return -3;
    }
    if (host.isEmpty())
        return -3;

    juce::StreamingSocket socket;
    if (! socket.connect (host, webPort, connectTimeoutMs))
        return -6;

    const auto request = ("GET " + page + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n").toStdString();
    if (! socket.isConnected()
        || Platform::sendWithoutSignal (socket.getRawSocketHandle(), request.data(), (int) request.size()) < 0)
    {
        socket.close();
        return -7;
    }

    juce::MemoryOutputStream received (256);
    char buffer[4096];
    const auto started = juce::Time::getMillisecondCounter();

    while ((int) received.getDataSize() < maxReplyBytes)
    {
        const auto elapsed = (int) (juce::Time::getMillisecondCounter() - started);
        if (elapsed >= maxReplyMs)
            break;
        if (socket.waitUntilReady (true, juce::jmin (readWaitMs, maxReplyMs - elapsed)) != 1 || ! socket.isConnected())
            break;

        const int wanted = juce::jmin ((int) sizeof (buffer), maxReplyBytes - (int) received.getDataSize());
        const int n = socket.read (buffer, wanted, false);
        if (n < 1)
            break;
        received.write (buffer, (size_t) n);
    }

    socket.close();
    reply = replyText (static_cast<const char*> (received.getData()), received.getDataSize());
    setLastReply (reply);
    return 1;
}

// Decoded as the framework decodes any data (UTF-16 by its byte-order mark, else UTF-8 when valid, else
// Windows-1252), except that a zero byte does not end the reply: each stretch between zero bytes is read on
// its own and the zero byte stands as U+FFFD.
juce::String TcpIp::replyText (const char* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
    const auto replacement = juce::String::charToString (0xfffd);
    if (size == 1)
        return bytes[0] == 0 ? replacement : juce::String::charToString ((juce::juce_wchar) bytes[0]);
    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        return juce::String::createStringFromData (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    size_t start = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;
    juce::String text;
    text.preallocateBytes (size + 1);
    for (;;)
    {
        const auto* zero = static_cast<const char*> (std::memchr (data + start, 0, size - start));
        const auto end = zero != nullptr ? (size_t) (zero - data) : size;
        const auto* piece = data + start;
        const auto length = (int) (end - start);

        if (juce::CharPointer_UTF8::isValidString (piece, length))
            text += juce::String::fromUTF8 (piece, length);
        else
            for (int i = 0; i < length; ++i)
                text += juce::String::charToString (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) piece[i]));

        if (zero == nullptr)
            return text;
        text += replacement;
        start = end + 1;
    }
}

int TcpIp::probePort (const juce::String& ip)
{
    auto target = ip;
    if (target.isEmpty())
    {
        const std::lock_guard<std::mutex> lock (mirrorLock);
        target = deviceIpMirror;
    }
    return Platform::probeTcpPort (target, webPort, probeTimeoutMs);
}

void TcpIp::setConnectedIp (juce::String ip)
{
    const auto ticket = ++*connectedIpWrites;
    writeRootProperty (StateIds::SLAVE_CONNECTED_IP, ip, connectedIpWrites, ticket);
}

void TcpIp::setLastReply (juce::String text)
{
    const std::lock_guard<std::mutex> lock (replyLock);
    // Threads come and go in a host; forget the old ones rather than grow.
    const auto self = std::this_thread::get_id();
    if (repliesByThread.size() >= 64 && repliesByThread.find (self) == repliesByThread.end())
        repliesByThread.clear();
    repliesByThread[self] = text;
    lastReply = std::move (text);
}

juce::String TcpIp::getLastReply() const
{
    const std::lock_guard<std::mutex> lock (replyLock);
    const auto mine = repliesByThread.find (std::this_thread::get_id());
    return mine != repliesByThread.end() ? mine->second : lastReply;
}

// Tree writes belong to the message thread: made at once there, else handed over with a copy of the
// tree handle. A posted write that a later one has overtaken is dropped, so the last call wins.
void TcpIp::writeRootProperty (const juce::Identifier& property, const juce::var& value,
                               std::shared_ptr<std::atomic<juce::uint64>> writes, juce::uint64 ticket)
{
    if (isMessageThreadOrNone())
    {
        state.setProperty (property, value, nullptr);
        return;
    }

    juce::MessageManager::callAsync ([tree = state, property, value, writes = std::move (writes), ticket]() mutable
    {
        if (writes == nullptr || writes->load() == ticket)
            tree.setProperty (property, value, nullptr);
    });
}

void TcpIp::refreshMirrors()
{
    const auto ip = deviceIp.toString();
    const auto name = state.getProperty (StateIds::DEVICE_NAME).toString();
    const std::lock_guard<std::mutex> lock (mirrorLock);
    deviceIpMirror = ip;
    deviceNameMirror = name;
}

void TcpIp::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == StateIds::TCP_QUIT)
    {
        writeRootProperty (StateIds::TCP_EXIT, true, nullptr, 0);
    }
    else if (property == StateIds::DEVICE_IP)
    {
        refreshMirrors();
        setConnectedIp (deviceIp.toString());
    }
    else if (property == StateIds::DEVICE_NAME)
    {
        refreshMirrors();
    }
}

void TcpIp::valueTreeRedirected (juce::ValueTree&)
{
    deviceIp.referTo (state.getPropertyAsValue (StateIds::DEVICE_IP, nullptr));
    refreshMirrors();
}
} // namespace KOV
