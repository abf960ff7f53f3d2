#pragma once
// What the HTTP module (libcurl and its TLS, Kerberos and LDAP libraries) hands to http.h's
// routines, which load it at the first request.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/http.h"

namespace kelvary {

struct HttpModule {
    std::optional<std::string> (*get)(const std::string& url, const HttpLimits& limits,
                                      const std::atomic<bool>* cancel);
    bool (*redirect_allowed)(std::string_view from, std::string_view to);
};

inline constexpr char kHttpModuleFile[] = "http.so";
inline constexpr char kHttpModuleEntry[] = "kelvary_http_module";

}  // namespace kelvary
