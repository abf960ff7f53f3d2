#pragma once
// File helpers shared by every backend.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/unique_fd.h"

namespace kelvary {

inline constexpr std::int64_t kFileMissing = -1;
inline constexpr std::int64_t kFileIsDirectory = -2;

// Size in bytes; kFileMissing when nothing is there; kFileIsDirectory for a directory.
std::int64_t FileSize(const std::string& path);
// Creates one directory level with mode 0700.
Status CreateDirectory(const std::string& path);
Status DeleteFile(const std::string& path);

// A file created for writing text: creating empties an existing file; text goes out as UTF-8
// with no byte-order mark and nothing appended.
class TextFile {
public:
    static Result<TextFile> Create(const std::string& path);
    Status Write(std::string_view text);
    // Also reports a write that failed earlier, so checking Close alone is enough.
    Status Close();

private:
    explicit TextFile(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
    std::string write_failure_;
};

}  // namespace kelvary
