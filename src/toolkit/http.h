#pragma once
// The one HTTP request of the program.

#include <optional>
#include <string>

namespace kelvary {

inline constexpr char kHttpUserAgent[] = "Mozilla/5.0 Gecko/41.0 Firefox/41.0";

// Synchronous GET with the fixed User-Agent and no other header of our own. Redirects are
// followed, only to http and https. The connection attempt gives up after 30 seconds; the transfer
// has no time limit. Any status code is accepted and its body returned; an empty body is an empty
// value. Nothing comes back on a transport error. TLS certificates are verified.
std::optional<std::string> HttpGet(const std::string& url);

}  // namespace kelvary
