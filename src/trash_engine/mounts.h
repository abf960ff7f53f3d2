#pragma once
// The mount table, read from a mountinfo file: which volume holds a path, and which mounts can
// hold a trash at all.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvary::trash {

struct MountEntry {
    dev_t device = 0;         // major:minor as the table gives them
    std::string root;         // the folder of the filesystem mounted here ("/" for all of it)
    std::string mount_point;  // where it is mounted, escapes decoded
    std::string fstype;
};

// Entries in the order of the table (a later mount on the same place covers an earlier one).
// A table that cannot be read is empty: every path then counts as one volume.
std::vector<MountEntry> ReadMountTable(const std::string& mountinfo_path);
std::vector<MountEntry> ParseMountTable(std::string_view text);

// Decodes the octal escapes (\040 for a blank, \012, \134, ...) of a mountinfo field.
std::string DecodeMountField(std::string_view field);

// Kernel interfaces and automounters: never a place where a user's files live, never looked at.
bool IsPseudoFilesystem(std::string_view fstype);
// Filesystems over a network: they may not answer, so looking at them has a time limit.
bool IsRemoteFilesystem(std::string_view fstype);
// A filesystem on a disk of this machine (or in its memory), which the kernel answers for by
// itself. Anything else — a network, a FUSE daemon, layers over who knows what — may keep a
// caller waiting for ever, so it is only looked at with a time limit.
bool IsPlainLocalDisk(const MountEntry& entry);
// A mount that can hold a topdir trash: a real filesystem outside /proc and /sys.
bool CanHoldTrash(const MountEntry& entry);

// The entry that holds `resolved_path` (an absolute path without symbolic links): the one with
// the longest mount point above it, the last listed on a tie. Nothing when no entry covers it.
const MountEntry* CoveringMount(const std::vector<MountEntry>& table,
                                std::string_view resolved_path);

}  // namespace kelvary::trash
