/*
 * Converts between text lists of file addresses, one per line, and local paths. Reading passes
 * each line through LocalPath and silently drops those it refuses, so the result may be shorter
 * than the list.
 */
#include "toolkit/uri_list.h"

#include <optional>

#include "base/ascii.h"
#include "base/percent_escape.h"

namespace kelvary {
namespace {

using ascii::EqualsIgnoringCase;

std::optional<std::string> LocalPath(std::string_view address, std::string_view own_host) {
    constexpr std::string_view kScheme = "file:";
    if (address.size() < kScheme.size() ||
        !EqualsIgnoringCase(address.substr(0, kScheme.size()), kScheme)) {
        return std::nullopt;
    }
    std::string_view rest = address.substr(kScheme.size());
    // A query or a fragment is no part of the file's name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string host = UnescapePath(rest.substr(0, slash));
        if (!host.empty() && !EqualsIgnoringCase(host, "localhost") &&
            (own_host.empty() || !EqualsIgnoringCase(host, own_host))) {
            return std::nullopt;
        }
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    // Unescaped only after the cut at "?" and "#", so "%23" in a name survives as "#".
    std::string path = UnescapePath(rest);
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace

std::vector<std::string> FileUriListPaths(std::string_view list, std::string_view own_host) {
    while (!list.empty() && list.back() == '\0') list.remove_suffix(1);
    std::vector<std::string> paths;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and the last line would repeat forever.
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (auto path = LocalPath(line, own_host)) paths.push_back(std::move(*path));
    }
    return paths;
}

std::string FileUriList(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) {
        list += "file://";
        list += EscapePath(path);
        list += "\r\n";
    }
    return list;
}

}  // namespace kelvary
