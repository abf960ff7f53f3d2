#pragma once
// The version file on the maker's web server: a first line "Kelvary … … <version> …" and release
// notes on the lines after it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvary {

struct VersionFile {
    std::string version;             // the fourth blank-separated field of the first line
    std::vector<std::string> notes;  // the non-empty lines after it, in order
};

// Nothing when the first line does not begin with the product name. Lines are split at line
// feeds; a carriage return ending a line (a file served with CR LF line ends) is not part of it;
// leading and trailing spaces are removed; reading stops at the first NUL byte.
std::optional<VersionFile> ParseVersionFile(std::string_view body);

}  // namespace kelvary
