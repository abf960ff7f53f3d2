#pragma once
// File helpers shared by every backend.

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/result.h"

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
    TextFile(TextFile&& other) noexcept;
    TextFile& operator=(TextFile&& other) noexcept;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    Status Write(std::string_view text);
    // Also reports a write that failed earlier, so checking Close alone is enough.
    Status Close();

private:
    explicit TextFile(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::string write_failure_;
};

}  // namespace kelvary
