/*
 * Performs a single bounded HTTPS POST through libcurl's multi interface, so that another thread
 * can wake and cancel it. post() configures an easy handle and publishes its multi handle under
 * the lock as activeMulti. It then alternates curl_multi_perform and curl_multi_poll until the
 * transfer ends or cancelRequested is seen. cancel() sets the flag and wakes the poll through that
 * same handle. The Sink gathers the body and cuts it at maxBytes by making the write callback
 * fail.
 */
#include "platform/HttpsRequest.h"

#include <curl/curl.h>

namespace Platform
{
namespace
{
// The write target handed to curl: body refers to the response's own string, so bytes land in the
// result directly, and full records that maxBytes was reached.
struct Sink
{
    std::string& body;
    std::size_t maxBytes;
    bool full = false;
};

size_t writeBounded (char* data, size_t size, size_t count, void* user)
{
    auto& sink = *static_cast<Sink*> (user);
    const auto length = size * count;
    // room cannot underflow because the body only grows here and never past maxBytes; e.g. with
    // maxBytes 10, a body of 8 and a 5-byte chunk, 2 bytes are appended and the transfer stops.
    const auto room = sink.maxBytes - sink.body.size();
    if (length > room)
    {
        sink.body.append (data, room);
        sink.full = true;
        return 0; // ends the transfer
    }
    sink.body.append (data, length);
    return length;
}

// The framework's own curl requests introduce themselves the same way.
std::string userAgent()
{
    // With no version reported, the agent is just "curl/".
    const auto* info = curl_version_info (CURLVERSION_NOW);
    return std::string ("curl/") + (info != nullptr && info->version != nullptr ? info->version : "");
}

bool configure (CURL* easy, const std::string& address, const std::string& agent, Sink& sink,
                const HttpsRequest::Options& options)
{
    // Rounded up to whole seconds for curl's low-speed window: 10000 ms gives 10 s, and 1500 ms
    // gives 2 s.
    const long lowSpeedSeconds = (options.connectTimeoutMs + 999) / 1000;
    // Any refused option makes this false, and post() then reports noConnection (or cancelled)
    // without connecting; only https is allowed, for the first request and for redirects.
    return curl_easy_setopt (easy, CURLOPT_URL, address.c_str()) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) options.maxRedirects) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_POSTFIELDS, "") == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE, 0L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) options.connectTimeoutMs) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, writeBounded) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
}
} // namespace

HttpsRequest::Response HttpsRequest::post (const juce::URL& url, const Options& options)
{
    Response response;
    Sink sink { response.body, options.maxBytes };
    // The URL's GET parameters are left out of the address.
    const auto address = url.toString (false).toStdString();
    const auto agent = userAgent();

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    const bool ready = easy != nullptr && multi != nullptr && configure (easy, address, agent, sink, options)
                    && curl_multi_add_handle (multi, easy) == CURLM_OK;

    bool cancelled = false;
    if (ready)
    {
        {
            // Reading the flag and publishing the handle in one locked step means a cancel() made
            // before this point is seen here, and one made after it finds the handle to wake.
            const std::lock_guard<std::mutex> sl (lock);
            cancelled = cancelRequested;
            activeMulti = multi;
        }

        CURLcode result = CURLE_OK;
        int running = 1;
        while (! cancelled)
        {
            if (curl_multi_perform (multi, &running) != CURLM_OK)
            {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0)
            {
                int left = 0;
                // Drains every completion message; only the one for this easy handle sets the
                // result.
                while (auto* message = curl_multi_info_read (multi, &left))
                    if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                        result = message->data.result;
                break;
            }
            // Returns at curl's next time-out, on socket activity, or when cancel() wakes it.
            if (curl_multi_poll (multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
            {
                result = CURLE_FAILED_INIT;
                break;
            }
            // Checked after each poll, so a cancel() takes effect as soon as it wakes the poll.
            const std::lock_guard<std::mutex> sl (lock);
            cancelled = cancelRequested;
        }

        {
            const std::lock_guard<std::mutex> sl (lock);
            // Cleared under the lock before cleanup, so cancel() never wakes a multi handle that
            // is about to be freed.
            activeMulti = nullptr;
        }

        // As the framework's stream does: a page that has begun to arrive is read as far as it came.
        if (cancelled)
            response.outcome = Outcome::cancelled;
        else if (sink.full)
            response.outcome = Outcome::truncated;
        else if (result == CURLE_OK || ! response.body.empty())
            response.outcome = Outcome::received;
        else
            response.outcome = Outcome::noConnection;

        curl_multi_remove_handle (multi, easy);
    }
    else
    {
        const std::lock_guard<std::mutex> sl (lock);
        // Setup failed; a cancel that has already come still reports cancelled.
        response.outcome = cancelRequested ? Outcome::cancelled : Outcome::noConnection;
    }

    if (easy != nullptr)
        curl_easy_cleanup (easy);
    if (multi != nullptr)
        curl_multi_cleanup (multi);

    // A cancelled or failed request returns none of the bytes that may have arrived.
    if (response.outcome == Outcome::cancelled || response.outcome == Outcome::noConnection)
        response.body.clear();
    return response;
}

void HttpsRequest::cancel()
{
    const std::lock_guard<std::mutex> sl (lock);
    // The flag is never reset, so a later post() on the same object returns cancelled at once; the
    // wakeup happens under the lock, while post() cannot clear activeMulti.
    cancelRequested = true;
    if (activeMulti != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (activeMulti));
}
} // namespace Platform
