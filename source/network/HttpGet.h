#pragma once

#include "platform/StopSignal.h"

#include <juce_core/juce_core.h>

namespace KOV
{
// One HTTP/1.1 GET over a connection of its own ("Connection: close"), as the device's small web server
// wants it: the request line and three headers, then the reply read until the server closes, a limit is
// reached or the caller's stop signal is raised, which also ends the connect. Used by the device HTTP client
// and by the control sender, each with its own waits. Blocks the calling thread; callable from any thread.
class HttpGet
{
public:
    struct Options
    {
        int connectTimeoutMs = 2000;
        // The reply is read for at most this long after the request went out.
        int replyTimeoutMs = 8000;
        // One wait for more of the reply.
        int waitSliceMs = 2000;
        // True: a wait that brings nothing ends the reply. False: keep waiting until replyTimeoutMs.
        bool quietSliceEndsReply = true;
        // The reply is kept up to this many bytes; 0 reads it and throws it away.
        int maxReplyBytes = 1 << 20;
        // Once raised, the connect or the wait under way ends at once and the GET is given up. None: never.
        const StopSignal* stop = nullptr;
        // Called on the calling thread once the request has gone out, before the reply is read; not called when
        // it could not go out.
        std::function<void()> sent;
    };

    enum class Result
    {
        replied,      // the request went out; whatever came back is in the reply
        noConnection, // no connection within the connect time-out (or no host)
        notSent,      // connected, but the request could not be sent
        stopped       // the stop signal was raised: whatever came back is incomplete
    };

    // GETs path (starting with "/") from host:port, naming hostHeader in the Host header. host is a numeric
    // address (a name is not looked up). A reply, when wanted, receives the bytes collected.
    static Result get (const juce::String& host, int port, const juce::String& hostHeader, const juce::String& path,
                       const Options& options, juce::MemoryOutputStream* reply = nullptr);
};
} // namespace KOV
