#pragma once
// Reads a directory's entries straight from the kernel (getdents64) into a caller's buffer: one
// system call per buffer-full, and never a stat of an entry.

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvary::trash {

struct DirEntry {
    std::string_view name;  // valid until the next call of Next
    unsigned char type = DT_UNKNOWN;
};

class DirReader {
public:
    // Reads from the current position of `fd`, an open directory the caller keeps.
    DirReader(int fd, std::vector<char>& buffer) : fd_(fd), buffer_(buffer) {}

    // The next entry other than "." and ".."; false at the end or on an error (see error()).
    bool Next(DirEntry& entry);
    int error() const { return error_; }

private:
    int fd_;
    std::vector<char>& buffer_;
    std::size_t used_ = 0;
    std::size_t offset_ = 0;
    int error_ = 0;
    bool ended_ = false;
};

// Counts the entries of a directory other than "." and ".."; -1 with errno on an error.
std::int64_t CountEntries(int fd, std::vector<char>& buffer);

}  // namespace kelvary::trash
