#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

namespace Platform
{
// One HTTPS POST without body, answered by a page that is read up to a size bound. Only https is spoken,
// redirects included, and the server's certificate is always verified against the system's trust store.
// post() blocks the calling thread; cancel() may be called from any other thread and ends a running post()
// at once (it wakes the wait instead of waiting out a time-out). One request per object.
class HttpsRequest
{
public:
    struct Options
    {
        int connectTimeoutMs = 10000;
        int maxRedirects = 5;
        std::size_t maxBytes = 4 * 1024 * 1024;
    };

    enum class Outcome
    {
        received,     // the page (an error page too), whole
        truncated,    // the first maxBytes of a longer page
        noConnection, // nothing was received: no server, refused, time-out, failed certificate check
        cancelled
    };

    struct Response
    {
        Outcome outcome = Outcome::noConnection;
        std::string body;

        bool hasPage() const noexcept { return outcome == Outcome::received || outcome == Outcome::truncated; }
    };

    HttpsRequest() = default;
    ~HttpsRequest() = default;

    // Any thread. Blocks until the page is read, the request fails (connection time-out, or less than
    // 100 bytes a second for as long) or cancel() is called.
    Response post (const juce::URL& url, const Options& options);

    // Any thread, also before post(): post() then returns cancelled without connecting.
    void cancel();

private:
    std::mutex lock;
    bool cancelRequested = false;
    void* activeMulti = nullptr; // the handle post() waits on, under lock

    JUCE_DECLARE_NON_COPYABLE (HttpsRequest)
};
} // namespace Platform
