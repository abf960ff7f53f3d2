#include "trash_engine/mounts.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/unique_fd.h"
#include "trash_engine/environment.h"
#include "trash_engine/path_text.h"

namespace kelvary::trash {

namespace {

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const std::size_t end = line.find(' ');
        fields.push_back(line.substr(0, end));
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    }
    return fields;
}

std::optional<unsigned> ParseNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<MountEntry> ParseLine(std::string_view line) {
    // id parent major:minor root mount-point options [optional fields...] - fstype source ...
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() < 7) return std::nullopt;
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) return std::nullopt;

    const std::string_view numbers = fields[2];
    const std::size_t colon = numbers.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<unsigned> major = ParseNumber(numbers.substr(0, colon));
    const std::optional<unsigned> minor = ParseNumber(numbers.substr(colon + 1));
    if (!major || !minor) return std::nullopt;

    MountEntry entry;
    entry.device = makedev(*major, *minor);
    entry.root = DecodeMountField(fields[3]);
    entry.mount_point = DecodeMountField(fields[4]);
    entry.fstype = DecodeMountField(fields[dash + 1]);
    if (entry.mount_point.empty() || entry.mount_point.front() != '/') return std::nullopt;
    return entry;
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// A test run forbids the machine's own mount tables: an engine of a test that reads one would
// look into, and might empty, the trash of every volume of the machine.
void StopIfTestReadsSystemTable(const std::string& path) {
    if (std::getenv(kTestGuardVariable) == nullptr) return;
    if (path.rfind("/proc/", 0) != 0 && path != "/etc/mtab") return;
    std::fprintf(stderr,
                 "kelvary: a test's Trash engine was about to read the machine's mount table %s; "
                 "give it a mount table of its own\n",
                 path.c_str());
    std::abort();
}

}  // namespace

std::string DecodeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(value & 0xff));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::vector<MountEntry> ParseMountTable(std::string_view text) {
    std::vector<MountEntry> table;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (std::optional<MountEntry> entry = ParseLine(line)) table.push_back(std::move(*entry));
    }
    return table;
}

std::vector<MountEntry> ReadMountTable(const std::string& mountinfo_path) {
    StopIfTestReadsSystemTable(mountinfo_path);
    const UniqueFd fd(open(mountinfo_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return {};
    std::string text;
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t n = read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return ParseMountTable(text);
}

bool IsPseudoFilesystem(std::string_view fstype) {
    // tmpfs is not among them: /tmp and /dev/shm are real places where users keep files.
    static constexpr std::array<std::string_view, 25> kPseudo = {
        "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "securityfs", "debugfs",
        "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl", "autofs",
        "binfmt_misc", "nsfs", "rpc_pipefs", "efivarfs", "selinuxfs", "nfsd", "fuse.lxcfs",
        // The desktop's own FUSE views: looking into them wakes daemons and remote servers.
        "fuse.gvfsd-fuse", "fuse.portal"};
    for (const std::string_view p : kPseudo) {
        if (fstype == p) return true;
    }
    return false;
}

bool IsRemoteFilesystem(std::string_view fstype) {
    static constexpr std::array<std::string_view, 17> kRemote = {
        "nfs",        "nfs4",        "cifs",      "smb3",        "smbfs",         "ncpfs",
        "afs",        "9p",          "ceph",      "glusterfs",   "lustre",        "davfs",
        "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.davfs2", "fuse.glusterfs"};
    for (const std::string_view r : kRemote) {
        if (fstype == r) return true;
    }
    return false;
}

bool IsPlainLocalDisk(const MountEntry& entry) {
    // Memory: nothing below it can stall.
    if (entry.fstype == "tmpfs" || entry.fstype == "ramfs") return true;
    static constexpr std::array<std::string_view, 19> kDisk = {
        "ext2",    "ext3", "ext4",    "xfs",      "btrfs", "vfat",     "msdos",
        "exfat",   "ntfs", "ntfs3",   "f2fs",     "jfs",   "reiserfs", "hfs",
        "hfsplus", "udf",  "iso9660", "squashfs", "erofs"};
    bool disk = false;
    for (const std::string_view d : kDisk) disk = disk || entry.fstype == d;
    // A mount on a block device has a device number with a major; btrfs gives each of its mounts
    // an anonymous one (major 0) all the same. Any other disk type without one is not on a block
    // device of this machine, and gets the time limit too.
    return disk && (major(entry.device) != 0 || entry.fstype == "btrfs");
}

bool CanHoldTrash(const MountEntry& entry) {
    if (IsPseudoFilesystem(entry.fstype)) return false;
    // Whatever is mounted below the kernel's own trees belongs to the system (cgroup folders,
    // kernel interfaces), even when it is of an ordinary type such as tmpfs.
    return !IsSameOrBelow(entry.mount_point, "/proc") && !IsSameOrBelow(entry.mount_point, "/sys");
}

const MountEntry* CoveringMount(const std::vector<MountEntry>& table,
                                std::string_view resolved_path) {
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : table) {
        if (!IsSameOrBelow(resolved_path, entry.mount_point)) continue;
        if (best == nullptr || entry.mount_point.size() >= best->mount_point.size()) {
            best = &entry;
        }
    }
    return best;
}

}  // namespace kelvary::trash
