// One HTTP transfer through libcurl, for the form post and the image download: http and https
// only (redirects too, at most kMaxRedirects, followed only when asked), TLS peer and host
// checks always on (a CA file may be named, else the system's store), the system's proxy
// settings from the environment, a size cap, and an abort flag that a destructor sets so a
// transfer never outlives its component. Runs on the calling thread (the components' workers).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace kestrune
{
struct HttpRequest
{
    std::string url;
    std::string userAgent;
    std::vector<std::string> headers; // "Name: value"
    bool post = false;
    std::string body; // a post's body, sent as it is
    bool followRedirects = false;
    long connectTimeoutMs = 30000;
    // The transfer ends when no byte moves for this long.
    long idleTimeoutMs = 30000;
    size_t maxBytes = 64u << 20;
    std::string caFile; // empty: the system's store
    const std::atomic<bool>* abort = nullptr;
    // Each piece of the body as it arrives (on the calling thread); may be empty.
    std::function<void(const char* data, size_t size)> onData;
};

struct HttpResult
{
    bool completed = false;       // the transfer ran to its end without error
    long status = 0;              // 0 without a response
    long long contentLength = -1; // -1 when the response gave none
    std::string body;             // kept only when the request has no onData
};

inline constexpr long kMaxRedirects = 5;

HttpResult RunHttpTransfer(const HttpRequest& request);
} // namespace kestrune
