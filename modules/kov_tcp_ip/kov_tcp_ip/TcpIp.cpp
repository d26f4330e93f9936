#include "state/MessageThreadCall.h"
#include "state/StateIds.h"
#include "network/HttpGet.h"
#include "network/LogFile.h"
#include "platform/Sockets.h"
#include "platform/WorkerPool.h"

#include <cstring>
#include <limits>

namespace KOV
{
namespace
{
// The lines the "No webpage specified" records name, one per operation.
constexpr int getPageLogLine = 135;
constexpr int sendGetRequestLogLine = 199;
} // namespace

TcpIp::TcpIp (const juce::String&, juce::ValueTree& stateToUse)
    : state (stateToUse)
{
    JUCE_ASSERT_MESSAGE_THREAD
    deviceIp.referTo (state.getPropertyAsValue (StateIds::DEVICE_IP, nullptr));
    webPort = state.hasProperty (StateIds::HTTP_PORT) ? (int) state.getProperty (StateIds::HTTP_PORT) : 80;
    // Made here, so that request threads only ever read the weak-reference master.
    masterReference.getSharedPointer (this);
    state.addListener (this);
}

TcpIp::~TcpIp()
{
    state.removeListener (this);
    masterReference.clear();
}

std::optional<juce::String> TcpIp::getPage (juce::String page, const juce::String& host)
{
    juce::String reply;
    if (exchange (page, host, getPageLogLine, reply) != GetResult::replied)
        return std::nullopt;
    return reply;
}

TcpIp::GetResult TcpIp::sendGetRequest (juce::String page, const juce::String& host)
{
    juce::String reply;
    return exchange (page, host, sendGetRequestLogLine, reply);
}

TcpIp::GetResult TcpIp::exchange (const juce::String& page, const juce::String& host, int logLine, juce::String& reply)
{
    if (page.isEmpty())
    {
        writeToLogFile (202, "No webpage specified", __FILE__, logLine, target.get()->name.toStdString());
        return GetResult::noPageOrHost;
    }
    if (host.isEmpty())
        return GetResult::noPageOrHost;

    // A job told to stop (its instance is going) gives the exchange up wherever it is.
    const auto& stop = WorkerPool::currentStopSignal();

    HttpGet::Options options;
    options.connectTimeoutMs = connectTimeoutMs;
    options.replyTimeoutMs = maxReplyMs;
    options.waitSliceMs = readWaitMs;
    options.quietSliceEndsReply = true;
    options.maxReplyBytes = maxReplyBytes;
    options.stop = &stop;

    juce::MemoryOutputStream received (256);
    switch (HttpGet::get (host, webPort, host, page, options, &received))
    {
        case HttpGet::Result::noConnection: return GetResult::noConnection;
        case HttpGet::Result::notSent:      return GetResult::notSent;
        case HttpGet::Result::stopped:      return GetResult::stopped;
        case HttpGet::Result::replied:      break;
    }

    reply = replyText (static_cast<const char*> (received.getData()), received.getDataSize());
    setLastReply (reply);
    return GetResult::replied;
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

TcpIp::PortProbe TcpIp::probePort (const juce::String& ip)
{
    const auto address = ip.isNotEmpty() ? ip : target.get()->address;
    switch (Platform::probeTcpPort (address, webPort, probeTimeoutMs, WorkerPool::currentStopSignal()))
    {
        case 1:  return PortProbe::open;
        case -1: return PortProbe::noSocket;
        case -2: return PortProbe::socketBroken;
        default: return PortProbe::closed;
    }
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

// A posted write that a later one has overtaken is dropped, so the last call wins.
void TcpIp::writeRootProperty (const juce::Identifier& property, const juce::var& value,
                               std::shared_ptr<std::atomic<juce::uint64>> writes, juce::uint64 ticket)
{
    callOnMessageThread (*this, [property, value, writes = std::move (writes), ticket] (TcpIp& self)
    {
        if (writes == nullptr || writes->load() == ticket)
            self.state.setProperty (property, value, nullptr);
    });
}

void TcpIp::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == StateIds::TCP_QUIT)
    {
        writeRootProperty (StateIds::TCP_EXIT, true, nullptr, 0);
    }
    else if (property == StateIds::DEVICE_IP)
    {
        setConnectedIp (deviceIp.toString());
    }
}

void TcpIp::valueTreeRedirected (juce::ValueTree&)
{
    deviceIp.referTo (state.getPropertyAsValue (StateIds::DEVICE_IP, nullptr));
}
} // namespace KOV
