#pragma once
// The .trashinfo file: its text, the escaping of Path= and the deletion date.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kelvary::trash {

// Every byte except the unreserved characters (A-Z a-z 0-9 - . _ ~) and "/" as %XX, so that any
// name, in any encoding, survives a round trip.
std::string EscapePath(std::string_view raw);
// %XX back to the byte; anything that is not a valid escape stays as it is.
std::string UnescapePath(std::string_view escaped);

// Local time as YYYY-MM-DDThh:mm:ss.
std::string FormatDeletionDate(std::time_t when);

// The whole file: "[Trash Info]", Path= and DeletionDate=, each line ending with a line feed.
std::string TrashInfoText(std::string_view raw_path, std::string_view deletion_date);

struct TrashInfo {
    std::string path;           // decoded, as written: absolute, or relative to the topdir
    std::string deletion_date;  // as written
};

// Reads the [Trash Info] group; the first occurrence of a key wins. Nothing without that group
// or without a Path= key.
std::optional<TrashInfo> ParseTrashInfo(std::string_view text);

}  // namespace kelvary::trash
