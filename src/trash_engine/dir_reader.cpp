/*
 * Walks raw getdents64 records in a caller's buffer, giving them out one at a time, as a bare
 * count, or as a full list sorted by inode. Fill makes the system call for all three, and each
 * record's own length leads to the next. Reading moves the directory position of the descriptor
 * itself, so a second pass over the same fd starts where the first stopped unless the caller
 * rewinds it.
 */
#include "trash_engine/dir_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "trash_engine/volume_child.h"

namespace kelvary::trash {

namespace {

// The fixed part of a getdents64 record: inode, offset, record length, type, then the name.
constexpr std::size_t kReclenOffset = offsetof(struct dirent64, d_reclen);
constexpr std::size_t kTypeOffset = offsetof(struct dirent64, d_type);
constexpr std::size_t kNameOffset = offsetof(struct dirent64, d_name);
constexpr std::size_t kInodeOffset = offsetof(struct dirent64, d_ino);

// Copied out with memcpy because the buffer is plain chars, not an array of dirent64 objects.
unsigned short RecordLength(const char* record) {
    unsigned short length = 0;
    std::memcpy(&length, record + kReclenOffset, sizeof length);
    return length;
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

ssize_t Fill(int fd, std::vector<char>& buffer) {
    for (;;) {
        const ssize_t n = getdents64(fd, buffer.data(), buffer.size());
        NoteVolumeProgress();
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

}  // namespace

bool DirReader::Next(DirEntry& entry) {
    for (;;) {
        if (offset_ >= used_) {
            // The end and an error are both final: later calls return false without another system
            // call.
            if (ended_) return false;
            const ssize_t n = Fill(fd_, buffer_);
            if (n <= 0) {
                ended_ = true;
                if (n < 0) error_ = errno;
                return false;
            }
            used_ = static_cast<std::size_t>(n);
            offset_ = 0;
        }
        const char* record = buffer_.data() + offset_;
        // Moved on before the dot check, so that the continue below reaches the next record.
        offset_ += RecordLength(record);
        const char* name = record + kNameOffset;
        if (IsDotOrDotDot(name)) continue;
        entry.name = std::string_view(name);
        entry.type = static_cast<unsigned char>(record[kTypeOffset]);
        std::memcpy(&entry.inode, record + kInodeOffset, sizeof entry.inode);
        return true;
    }
}

std::int64_t CountEntries(int fd, std::vector<char>& buffer) {
    std::int64_t count = 0;
    for (;;) {
        const ssize_t n = Fill(fd, buffer);
        if (n < 0) return -1;
        if (n == 0) return count;
        const char* p = buffer.data();
        const char* end = p + n;
        while (p < end) {
            if (!IsDotOrDotDot(p + kNameOffset)) ++count;
            p += RecordLength(p);
        }
    }
}

bool ReadListing(int fd, std::vector<char>& buffer, Listing& listing) {
    DirReader reader(fd, buffer);
    DirEntry entry;
    while (reader.Next(entry)) {
        // The offset is taken before the name is appended: "ab" and then "c" get 0 and 3 in an
        // empty listing. An offset stays right when names grows and moves, where a pointer would
        // not.
        listing.entries.push_back(
            {entry.inode, static_cast<std::uint32_t>(listing.names.size()), entry.type});
        listing.names.insert(listing.names.end(), entry.name.begin(), entry.name.end());
        listing.names.push_back('\0');
    }
    // Sorted after a read error too, so a partial listing is also in inode order. Entries already
    // in the listing are kept and sorted in with the new ones.
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const Listing::Entry& a, const Listing::Entry& b) { return a.inode < b.inode; });
    if (reader.error() != 0) {
        errno = reader.error();
        return false;
    }
    return true;
}

}  // namespace kelvary::trash
