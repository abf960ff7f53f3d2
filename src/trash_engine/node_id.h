#pragma once
// Telling whether a name still leads to the file it led to: the engine looks at an item when it
// lists it and acts on it later, and another program may have put another file under that name
// meanwhile.

#include <sys/types.h>

#include <cstdint>

namespace kelvary::trash {

// Which file a name leads to: its mount, its inode, and when that inode came to be (its birth
// time, or its change time where the filesystem keeps no birth time) — an inode number freed by
// one file is soon given to the next on most filesystems.
struct NodeId {
    bool has_mount_id = false;
    std::uint64_t mount_id = 0;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    std::int64_t born_sec = 0;
    std::uint32_t born_nsec = 0;
};

// statx of `name` below `dir_fd` (flags as for statx: AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH); false
// with errno when it cannot be looked at.
bool Identify(int dir_fd, const char* name, int flags, NodeId& id);
// Whether two files are on one mount: the same filesystem reached through another mount (a bind
// mount) is not.
bool SameMount(const NodeId& a, const NodeId& b);
// Whether a name still leads to the file it led to when `listed` was taken.
bool SameFile(const NodeId& listed, const NodeId& now);

}  // namespace kelvary::trash
