// The HTTP module: http.h's GET carried out with libcurl.
#include "toolkit/http_module.h"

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

// What the callbacks of one GET share with it.
struct Transfer {
    std::string body;
    std::size_t max_body = 0;
    const std::atomic<bool>* cancel = nullptr;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Returning less than was handed over makes libcurl end the transfer with an error.
    if (bytes > transfer->max_body - transfer->body.size()) return 0;
    try {
        transfer->body.append(data, bytes);
    } catch (...) {
        return 0;
    }
    return bytes;
}

// Called by libcurl many times a second while data flows and about once a second while it does
// not, so a cancelled GET ends within about a second even against a server that sends nothing.
int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->cancel != nullptr && transfer->cancel->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Enough for any sane chain of redirects, and a loop still ends.
constexpr int kMaxRedirects = 20;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The scheme of an absolute address as libcurl reads it (in lower case); empty when it has none.
std::string Scheme(std::string_view url) {
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed) return {};
    const std::string text(url);
    char* scheme = nullptr;
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        return {};
    }
    std::string result(scheme);
    curl_free(scheme);
    return result;
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool CurlRedirectAllowed(std::string_view from, std::string_view to) {
    const std::string target = Scheme(to);
    if (target != "http" && target != "https") return false;
    return !(Scheme(from) == "https" && target == "http");
}

std::optional<std::string> CurlGet(const std::string& url, const HttpLimits& limits,
                                   const std::atomic<bool>* cancel) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up_at = Clock::now() + limits.deadline;
    if (!CurlReady()) return std::nullopt;
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::nullopt;
    CURL* h = curl.get();

    Transfer transfer;
    transfer.max_body = limits.max_body;
    transfer.cancel = cancel;
    bool set = true;
    const auto option = [&](CURLcode code) { set = set && code == CURLE_OK; };
    option(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    option(curl_easy_setopt(h, CURLOPT_USERAGENT, kHttpUserAgent));
    option(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    // Redirects are followed below, one request at a time, so each target is judged by
    // RedirectAllowed before anything is sent to it; libcurl's own rule cannot tell https→http
    // from http→http.
    option(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    option(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                            static_cast<long>(limits.connect_timeout.count())));
    // A length announced beyond the limit fails before the body is read at all.
    option(
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body)));
    // The caller may be a desktop program with its own signal handling: no SIGALRM from the
    // resolver, no SIGPIPE from a closed connection.
    option(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    option(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody));
    option(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
    option(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CheckCancel));
    option(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer));
    option(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    if (!set) return std::nullopt;

    std::string address = url;
    for (int redirects = 0;; ++redirects) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up_at - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        transfer.body.clear();
        if (curl_easy_setopt(h, CURLOPT_URL, address.c_str()) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) != CURLE_OK ||
            curl_easy_perform(h) != CURLE_OK) {
            return std::nullopt;
        }
        long status = 0;
        char* next = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) != CURLE_OK) {
            return std::nullopt;
        }
        if (!IsRedirect(status) || next == nullptr) return std::move(transfer.body);
        if (redirects == kMaxRedirects || !CurlRedirectAllowed(address, next)) return std::nullopt;
        address = next;
    }
}

}  // namespace

}  // namespace kelvary

extern "C" __attribute__((visibility("default"))) const kelvary::HttpModule* kelvary_http_module() {
    static constexpr kelvary::HttpModule kModule{&kelvary::CurlGet, &kelvary::CurlRedirectAllowed};
    return &kModule;
}
