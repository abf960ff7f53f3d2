#pragma once
// The .trashinfo file: its text, the escaping of Path= and the deletion date.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/percent_escape.h"

namespace kelvary::trash {

// Path= holds the path escaped byte for byte, so any name in any encoding survives.
using kelvary::EscapePath;
using kelvary::UnescapePath;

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
