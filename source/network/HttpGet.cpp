/*
 * Sends one GET and reads the reply in waits of at most waitSliceMs each, all within
 * replyTimeoutMs. The stop signal can end the connect or any wait, and the stopped result takes
 * precedence.
 */
#include "network/HttpGet.h"

#include "platform/TcpConnection.h"

namespace KOV
{
HttpGet::Result HttpGet::get (const juce::String& host, int port, const juce::String& hostHeader,
                              const juce::String& path, const Options& options, juce::MemoryOutputStream* reply)
{
    // With no stop signal given, the never-raised one is used, so later code needs no null check.
    const auto& stop = options.stop != nullptr ? *options.stop : StopSignal::never();

    Platform::TcpConnection socket;
    switch (socket.connect (host, port, options.connectTimeoutMs, stop))
    {
        case Platform::TcpConnection::Connect::stopped:   return Result::stopped;
        case Platform::TcpConnection::Connect::failed:    return Result::noConnection;
        case Platform::TcpConnection::Connect::connected: break;
    }

    const auto request = ("GET " + path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n").toStdString();
    if (socket.send (request.data(), (int) request.size()) < 0)
        return Result::notSent;
    if (options.sent)
        options.sent();

    // With no reply stream or a byte limit of 0, bytes are still read so the server can finish,
    // but they are thrown away.
    const bool keep = reply != nullptr && options.maxReplyBytes > 0;
    char buffer[4096];
    int kept = 0;
    const auto started = juce::Time::getMillisecondCounter();

    for (;;)
    {
        if (keep && kept >= options.maxReplyBytes)
            break;
        const auto elapsed = (int) (juce::Time::getMillisecondCounter() - started);
        if (elapsed >= options.replyTimeoutMs)
            break;

        // The wait is capped by the time left: with a 2000 ms slice and 500 ms left, the wait is
        // 500 ms.
        const auto wait = socket.waitUntilReadable (juce::jmin (options.waitSliceMs, options.replyTimeoutMs - elapsed), stop);
        if (wait == StopSignal::Wait::stopped)
            return Result::stopped;
        if (wait == StopSignal::Wait::failed || (wait == StopSignal::Wait::timedOut && options.quietSliceEndsReply))
            break;
        if (wait == StopSignal::Wait::timedOut)
            continue;

        const int wanted = keep ? juce::jmin ((int) sizeof (buffer), options.maxReplyBytes - kept) : (int) sizeof (buffer);
        const int n = socket.read (buffer, wanted);
        // A read of 0 means the server closed the connection, and a negative read is an error;
        // both end the reply.
        if (n < 1)
            break;
        if (keep)
        {
            reply->write (buffer, (size_t) n);
            kept += n;
        }
    }
    // The result is replied even when the reply timed out, went quiet or hit the byte limit.
    return Result::replied;
}
} // namespace KOV
