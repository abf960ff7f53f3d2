#include "toolkit/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kelvary {

namespace {

// libcurl's global set-up is not thread-safe and must happen once before the first handle. It is
// library state, not program state, so a once-flag is its natural home.
bool CurlReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    const size_t bytes = size * count;
    try {
        static_cast<std::string*>(user)->append(data, bytes);
    } catch (...) {
        // Returning less than was handed over makes libcurl end the transfer with an error.
        return 0;
    }
    return bytes;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

constexpr long kConnectTimeoutMs = 30000;
// Enough for any sane chain of redirects, and a loop still ends.
constexpr long kMaxRedirects = 20;

}  // namespace

std::optional<std::string> HttpGet(const std::string& url) {
    if (!CurlReady()) return std::nullopt;
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::nullopt;
    CURL* h = curl.get();

    std::string body;
    bool set = true;
    const auto option = [&](CURLcode code) { set = set && code == CURLE_OK; };
    option(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
    option(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    option(curl_easy_setopt(h, CURLOPT_USERAGENT, kHttpUserAgent));
    option(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    option(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
    option(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    option(curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects));
    option(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs));
    option(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L));
    // The caller may be a desktop program with its own signal handling: no SIGALRM from the
    // resolver, no SIGPIPE from a closed connection.
    option(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    option(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody));
    option(curl_easy_setopt(h, CURLOPT_WRITEDATA, &body));
    if (!set) return std::nullopt;

    if (curl_easy_perform(h) != CURLE_OK) return std::nullopt;
    return body;
}

}  // namespace kelvary
