#pragma once
// The .trashinfo file: its text, the escaping of Path= and the deletion date.

#include <cstddef>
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

// No record of ours comes near this. A file is read whole up to it, and a longer one is no
// record at all: read only in part, a Path= line would give a shorter path, a name the item
// never had.
inline constexpr std::size_t kMaxTrashInfoSize = std::size_t{64} * 1024;

// Reads the [Trash Info] group of a whole file; the first occurrence of a key wins. Nothing
// without that group, without a Path= key, or for a text longer than kMaxTrashInfoSize (a reader
// passes the first kMaxTrashInfoSize + 1 bytes of a file to tell).
std::optional<TrashInfo> ParseTrashInfo(std::string_view text);

}  // namespace kelvary::trash
