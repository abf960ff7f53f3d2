#pragma once
// The text/uri-list that drag and drop carries (RFC 2483): one address per line, each line ended
// by CR LF, "#" starting a comment line. File names are bytes, not text: a name that is not UTF-8
// or holds a line feed travels percent-encoded and must come back byte for byte.

#include <string>
#include <string_view>
#include <vector>

namespace kelvary {

// The local file paths of `list`, in its order, percent-decoded to the bytes they name. Only
// "file:" addresses count, and only those without a host, with "localhost" or with `own_host`
// (when not empty); a path that is not absolute or would hold a NUL byte is left out, as are
// comments, blank lines and every other address. A bare line feed also ends a line, and NUL
// bytes after the last line (some senders end the list with one) are ignored.
std::vector<std::string> FileUriListPaths(std::string_view list, std::string_view own_host = {});

// A list that FileUriListPaths reads back as `paths`: "file://" and each path with every byte
// outside the unreserved characters and "/" as %XX, each line ended by CR LF.
std::string FileUriList(const std::vector<std::string>& paths);

}  // namespace kelvary
