#include "network/HttpGet.h"

#include "platform/Sockets.h"

namespace KOV
{
HttpGet::Result HttpGet::get (const juce::String& host, int port, const juce::String& hostHeader,
                              const juce::String& path, const Options& options, juce::MemoryOutputStream* reply)
{
    juce::StreamingSocket socket;
    if (host.isEmpty() || ! socket.connect (host, port, options.connectTimeoutMs))
        return Result::noConnection;

    const auto request = ("GET " + path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n").toStdString();
    // A device that has already reset the connection must not raise SIGPIPE in the host.
    if (! socket.isConnected()
        || Platform::sendWithoutSignal (socket.getRawSocketHandle(), request.data(), (int) request.size()) < 0)
        return Result::notSent;

    const bool keep = reply != nullptr && options.maxReplyBytes > 0;
    char buffer[4096];
    int kept = 0;
    const auto started = juce::Time::getMillisecondCounter();

    for (;;)
    {
        if (keep && kept >= options.maxReplyBytes)
            break;
        const auto elapsed = (int) (juce::Time::getMillisecondCounter() - started);
        if (elapsed >= options.replyTimeoutMs || (options.stopAsked && options.stopAsked()))
            break;

        const auto ready = socket.waitUntilReady (true, juce::jmin (options.waitSliceMs, options.replyTimeoutMs - elapsed));
        if (ready < 0 || (ready == 0 && options.quietSliceEndsReply) || ! socket.isConnected())
            break;
        if (ready == 0)
            continue;

        const int wanted = keep ? juce::jmin ((int) sizeof (buffer), options.maxReplyBytes - kept) : (int) sizeof (buffer);
        const int n = socket.read (buffer, wanted, false);
        if (n < 1)
            break;
        if (keep)
        {
            reply->write (buffer, (size_t) n);
            kept += n;
        }
    }
    return Result::replied;
}
} // namespace KOV
