#include "state/MessageThreadCall.h"
#include "state/StateIds.h"
#include "network/HttpGet.h"
#include "network/LogFile.h"
#include "platform/Sockets.h"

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

    HttpGet::Options options;
    options.connectTimeoutMs = connectTimeoutMs;
    options.replyTimeoutMs = maxReplyMs;
    options.waitSliceMs = readWaitMs;
    options.quietSliceEndsReply = true;
    options.maxReplyBytes = maxReplyBytes;

    juce::MemoryOutputStream received (256);
    switch (HttpGet::get (host, webPort, host, page, options, &received))
    {
        case HttpGet::Result::noConnection: return GetResult::noConnection;
        case HttpGet::Result::notSent:      return GetResult::notSent;
        case HttpGet::Result::replied:      break;
    }

    reply = juce::String::createStringFromData (received.getData(), (int) received.getDataSize());
    setLastReply (reply);
    return GetResult::replied;
}

TcpIp::PortProbe TcpIp::probePort (const juce::String& ip)
{
    const auto address = ip.isNotEmpty() ? ip : target.get()->address;
    switch (Platform::probeTcpPort (address, webPort, probeTimeoutMs))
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
