#pragma once
// The one HTTP request of the program.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvary {

inline constexpr char kHttpUserAgent[] = "Mozilla/5.0 Gecko/41.0 Firefox/41.0";

// What a GET may cost. A server that trickles, or sends without end, is cut off by these rather
// than by the patience of whoever waits.
struct HttpLimits {
    std::chrono::milliseconds connect_timeout{30000};  // each connection attempt
    std::chrono::milliseconds deadline{60000};         // the whole GET, redirects included
    std::size_t max_body = 1024 * 1024;                // a longer body is a failure
};

// Whether a redirect from `from` to `to` (absolute addresses) may be followed: only to http or
// https, and never from https down to http, which would hand an answer that was meant to be
// authenticated to anyone on the way.
bool RedirectAllowed(std::string_view from, std::string_view to);

// Synchronous GET with the fixed User-Agent and no other header of our own. Redirects are
// followed as RedirectAllowed permits, twenty at most. Any status code is accepted and its body
// returned; an empty body is an empty value. Nothing comes back on a transport error, past a
// limit, on a refused redirect, or once `cancel` (checked while the transfer runs) is set. TLS
// certificates are verified.
std::optional<std::string> HttpGet(const std::string& url, const HttpLimits& limits = {},
                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace kelvary
