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

    // A job told to stop (its instance is going) gives the exchange up wherever it is, decoding included.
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

    auto text = replyText (static_cast<const char*> (received.getData()), received.getDataSize(), stop);
    if (! text.has_value())
        return GetResult::stopped;
    reply = std::move (*text);
    setLastReply (reply);
    return GetResult::replied;
}

namespace
{
// Input bytes decoded between two looks at the stop signal.
constexpr size_t decodeBlockBytes = 64 * 1024;

// Walks a reply's bytes from start as the reply text reads them, handing sink their UTF-8: a stretch between
// zero bytes that is valid UTF-8 as its bytes (as the framework's string keeps them), any other byte by byte
// as its Windows-1252 character, and each zero byte as U+FFFD. False when stop was raised on the way.
template <typename Sink>
bool walkReply (const char* data, size_t start, size_t size, const StopSignal& stop, Sink& sink)
{
    size_t sinceLook = 0;
    for (;;)
    {
        const auto* zero = static_cast<const char*> (std::memchr (data + start, 0, size - start));
        const auto end = zero != nullptr ? (size_t) (zero - data) : size;
        const auto* piece = data + start;
        const auto length = end - start;

        if (juce::CharPointer_UTF8::isValidString (piece, (int) length))
        {
            sink.bytes (piece, length);
        }
        else
        {
            for (size_t i = 0; i < length; ++i)
            {
                if ((i & (decodeBlockBytes - 1)) == decodeBlockBytes - 1 && stop.isRaised())
                    return false;
                const auto byte = (juce::uint8) piece[i];
                sink.character (byte < 0x80 ? (juce::juce_wchar) byte : juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (byte));
            }
        }

        sinceLook += length + 1;
        if (sinceLook >= decodeBlockBytes)
        {
            if (stop.isRaised())
                return false;
            sinceLook = 0;
        }

        if (zero == nullptr)
            return true;
        sink.character (0xfffd);
        start = end + 1;
    }
}

struct CountingSink
{
    void bytes (const char*, size_t n) { total += n; }
    void character (juce::juce_wchar c) { total += juce::CharPointer_UTF8::getBytesRequiredFor (c); }
    size_t total = 0;
};

struct WritingSink
{
    void bytes (const char* from, size_t n)
    {
        std::memcpy (dest.getAddress(), from, n);
        dest = juce::CharPointer_UTF8 (dest.getAddress() + n);
    }
    void character (juce::juce_wchar c) { dest.write (c); }
    juce::CharPointer_UTF8 dest;
};
} // namespace

juce::String TcpIp::replyText (const char* data, size_t size)
{
    return *replyText (data, size, StopSignal::never());
}

// Decoded as the framework decodes any data (UTF-16 by its byte-order mark, else UTF-8 when valid, else
// Windows-1252), except that a zero byte does not end the reply: each stretch between zero bytes is read on
// its own and the zero byte stands as U+FFFD. The text's size is counted first and the string written once,
// in place, as the framework builds its own strings: a string appended to piece by piece is copied whole
// each time it grows.
std::optional<juce::String> TcpIp::replyText (const char* data, size_t size, const StopSignal& stop)
{
    if (stop.isRaised())
        return std::nullopt;
    if (data == nullptr || size == 0)
        return juce::String();

    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
    if (size == 1)
        return bytes[0] == 0 ? juce::String::charToString (0xfffd) : juce::String::charToString ((juce::juce_wchar) bytes[0]);
    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        return juce::String::createStringFromData (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    const size_t start = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;
    CountingSink counted;
    if (! walkReply (data, start, size, stop, counted))
        return std::nullopt;
    if (counted.total == 0)
        return juce::String();

    juce::String text;
    text.preallocateBytes (counted.total);
    WritingSink writer { text.getCharPointer() };
    if (! walkReply (data, start, size, stop, writer))
        return std::nullopt;
    writer.dest.writeNull();
    return text;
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
