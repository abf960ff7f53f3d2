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
    ino64_t inode = 0;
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

// A directory's entries read in full, in inode order: removing them in that order walks the
// inode table from one end to the other instead of jumping about in it as the name hashes do,
// which on a disk filesystem saves much of the journal's work.
struct Listing {
    struct Entry {
        ino64_t inode = 0;
        std::uint32_t offset = 0;  // of the name in `names`
        unsigned char type = DT_UNKNOWN;
    };
    std::vector<char> names;  // each name followed by a NUL
    std::vector<Entry> entries;

    const char* NameOf(const Entry& entry) const { return names.data() + entry.offset; }
};

// Reads every entry of `fd` from its current position into `listing`, sorted by inode; false
// with errno on a read error (what was read before stays).
bool ReadListing(int fd, std::vector<char>& buffer, Listing& listing);

}  // namespace kelvary::trash
