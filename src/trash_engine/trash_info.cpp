/*
 * Turns a path and a deletion date into .trashinfo text and reads such text back, line by line,
 * tolerating comments, unknown keys, other groups and blanks around keys and values.
 */
#include "trash_engine/trash_info.h"

#include <utility>

namespace kelvary::trash {

namespace {

// Returns a view into the caller's buffer, so that must outlive it; a carriage return goes only
// from the end, which lets CRLF lines parse.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string FormatDeletionDate(std::time_t when) {
    std::tm local{};
    // A time that has no local calendar form gives an empty string.
    if (localtime_r(&when, &local) == nullptr) return {};
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, n);
}

std::string TrashInfoText(std::string_view raw_path, std::string_view deletion_date) {
    std::string text = "[Trash Info]\nPath=";
    text += EscapePath(raw_path);
    text += "\nDeletionDate=";
    text += deletion_date;
    text += '\n';
    return text;
}

std::optional<TrashInfo> ParseTrashInfo(std::string_view text) {
    if (text.size() > kMaxTrashInfoSize) return std::nullopt;
    std::optional<std::string> path;
    std::optional<std::string> date;
    bool in_group = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // A last line without a line feed is still parsed: find gives npos, the line takes the
        // rest, and the emptied text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header switches reading off until this one comes again.
            in_group = line == "[Trash Info]";
            continue;
        }
        if (!in_group) continue;
        // Only the first equals sign splits, so "Path=a=b" yields "a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        if (key == "Path" && !path) path = UnescapePath(value);
        if (key == "DeletionDate" && !date) date = std::string(value);
    }
    if (!path) return std::nullopt;
    // A missing date leaves the record valid, with an empty date.
    return TrashInfo{std::move(*path), date.value_or(std::string())};
}

}  // namespace kelvary::trash
