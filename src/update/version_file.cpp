/*
 * Splits a downloaded version file into lines, takes the version from the first and collects the
 * rest as release notes.
 */
#include "update/version_file.h"

#include "toolkit/text.h"

namespace kelvary {

namespace {

constexpr std::string_view kProductName = "Kelvary";

std::string CleanLine(std::string_view line) {
    // The carriage return goes before the trim, so that spaces standing ahead of it are at the end
    // when TrimSpaces runs.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return text::TrimSpaces(line);
}

}  // namespace

std::optional<VersionFile> ParseVersionFile(std::string_view body) {
    const std::string content = text::FromUtf8Bytes(body);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = content.find('\n', start);
        lines.push_back(CleanLine(std::string_view(content).substr(
            start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The loop stores a line before it tests for the end, so there is a front() even for an empty
    // body.
    if (!text::StartsWith(lines.front(), kProductName)) return std::nullopt;
    VersionFile file;
    file.version = text::Field(lines.front(), " ", 4);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].empty()) file.notes.push_back(lines[i]);
    }
    return file;
}

}  // namespace kelvary
