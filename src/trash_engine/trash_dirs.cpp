#include "trash_engine/trash_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "base/posix_io.h"
#include "trash_engine/mount_probes.h"
#include "trash_engine/path_text.h"

namespace kelvary::trash {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kPathDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Opened {
    UniqueFd fd;
    bool missing = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens (or creates, 0700) a trash folder that must be a real folder owned by `uid`.
Result<Opened> OpenOwnedDir(int parent_fd, const std::string& name, const std::string& shown,
                            uid_t uid, bool create) {
    bool created = false;
    int fd = openat(parent_fd, name.c_str(), kDirFlags);
    if (fd < 0 && errno == ENOENT && create) {
        if (mkdirat(parent_fd, name.c_str(), 0700) == 0) {
            created = true;
        } else if (errno != EEXIST) {
            return Failure{"cannot create " + shown + ": " + ErrnoText(errno)};
        }
        fd = openat(parent_fd, name.c_str(), kDirFlags);
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && !create) return Opened{UniqueFd(), true};
        if (error == ELOOP || error == ENOTDIR) {
            // With O_DIRECTORY the kernel answers ENOTDIR for a link as well: say which it is.
            struct stat st {};
            const bool link = fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISLNK(st.st_mode);
            return Failure{shown + (link ? " is a symbolic link" : " is not a folder")};
        }
        return Failure{"cannot open " + shown + ": " + ErrnoText(error)};
    }
    UniqueFd owned(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) return Failure{"cannot examine " + shown + ": " + ErrnoText(errno)};
    if (st.st_uid != uid) return Failure{shown + " belongs to another user"};
    // The umask may have taken bits from the mode given to mkdir.
    if (created && (st.st_mode & 07777) != 0700) (void)fchmod(fd, 0700);
    return Opened{std::move(owned), false, st.st_dev, st.st_ino};
}

// A trash folder found at path, on the volume of topdir (empty for the home trash).
TrashDir MakeTrashDir(std::string path, std::string topdir, Opened& own) {
    TrashDir trash;
    trash.path = std::move(path);
    trash.topdir = std::move(topdir);
    trash.dir = std::move(own.fd);
    trash.device = own.device;
    trash.inode = own.inode;
    return trash;
}

// A shared .Trash is used only as a real folder with the sticky bit, never through a link.
bool IsStickyFolder(const UniqueFd& fd) {
    struct stat st {};
    return fd.valid() && fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & S_ISVTX) != 0;
}

// files/ and info/ of an opened trash folder, created when asked.
Status OpenParts(TrashDir& trash, bool create) {
    for (auto [name, target] : {std::pair{"files", &trash.files}, std::pair{"info", &trash.info}}) {
        int fd = openat(trash.dir.get(), name, kDirFlags);
        if (fd < 0 && errno == ENOENT && create) {
            if (mkdirat(trash.dir.get(), name, 0700) != 0 && errno != EEXIST) {
                return Failure{"cannot create " + JoinPath(trash.path, name) + ": " +
                               ErrnoText(errno)};
            }
            fd = openat(trash.dir.get(), name, kDirFlags);
        }
        if (fd < 0 && (errno != ENOENT || create)) {
            return Failure{"cannot open " + JoinPath(trash.path, name) + ": " + ErrnoText(errno)};
        }
        target->Reset(fd);
    }
    return {};
}

// Makes the missing folders above the home trash, as private as the trash itself.
void MakeParents(const std::string& folder) {
    std::string partial;
    std::string_view rest(folder);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/', 1);
        partial.append(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (partial.empty() || partial == "/") continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

std::string UidText(uid_t uid) {
    return std::to_string(uid);
}

}  // namespace

std::vector<TrashDir> ProbeMount(const std::string& mount_point, uid_t uid) {
    std::vector<TrashDir> found;
    const std::string shared_path = JoinPath(mount_point, ".Trash");
    const UniqueFd shared(openat(AT_FDCWD, shared_path.c_str(), kPathDirFlags));
    if (IsStickyFolder(shared)) {
        const std::string shown = JoinPath(shared_path, UidText(uid));
        Result<Opened> own = OpenOwnedDir(shared.get(), UidText(uid), shown, uid, false);
        if (own && !own->missing) {
            TrashDir trash = MakeTrashDir(shown, mount_point, own.value());
            if (OpenParts(trash, false)) found.push_back(std::move(trash));
        }
    }
    const std::string own_path = JoinPath(mount_point, ".Trash-" + UidText(uid));
    Result<Opened> own = OpenOwnedDir(AT_FDCWD, own_path, own_path, uid, false);
    if (own && !own->missing) {
        TrashDir trash = MakeTrashDir(own_path, mount_point, own.value());
        if (OpenParts(trash, false)) found.push_back(std::move(trash));
    }
    return found;
}

UniqueFd OpenDirNoFollow(int parent_fd, const std::string& name) {
    return UniqueFd(openat(parent_fd, name.c_str(), kDirFlags));
}

Result<std::optional<TrashDir>> OpenHomeTrash(const TrashEnvironment& env, bool create) {
    const std::string path = env.HomeTrashPath();
    const std::string parent = ParentPart(path);
    if (create) MakeParents(parent);
    const UniqueFd parent_fd(open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.valid()) {
        if (errno == ENOENT && !create) return std::optional<TrashDir>();
        return Failure{"cannot open " + parent + ": " + ErrnoText(errno)};
    }
    Result<Opened> own = OpenOwnedDir(parent_fd.get(), NamePart(path), path, env.uid, create);
    if (!own) return Failure{own.reason()};
    if (own->missing) return std::optional<TrashDir>();
    TrashDir trash = MakeTrashDir(path, "", own.value());
    if (Status parts = OpenParts(trash, create); !parts) return Failure{parts.reason()};
    return std::optional<TrashDir>(std::move(trash));
}

Result<TrashDir> OpenTopdirTrashForPut(const std::string& topdir, uid_t uid) {
    const UniqueFd top(open(topdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top.valid()) return Failure{"cannot open " + topdir + ": " + ErrnoText(errno)};

    const UniqueFd shared(openat(top.get(), ".Trash", kPathDirFlags));
    if (IsStickyFolder(shared)) {
        const std::string shown = JoinPath(JoinPath(topdir, ".Trash"), UidText(uid));
        Result<Opened> own = OpenOwnedDir(shared.get(), UidText(uid), shown, uid, true);
        if (own) {
            TrashDir trash = MakeTrashDir(shown, topdir, own.value());
            if (OpenParts(trash, true)) return trash;
        }
        // An unusable $uid folder below a good .Trash falls back to the second form.
    }

    const std::string name = ".Trash-" + UidText(uid);
    const std::string shown = JoinPath(topdir, name);
    Result<Opened> own = OpenOwnedDir(top.get(), name, shown, uid, true);
    if (!own) return Failure{own.reason()};
    TrashDir trash = MakeTrashDir(shown, topdir, own.value());
    if (Status parts = OpenParts(trash, true); !parts) return Failure{parts.reason()};
    return trash;
}

std::vector<TrashDir> FindTrashes(const TrashEnvironment& env, std::vector<std::string>* unanswered,
                                  std::string* home_failure) {
    std::vector<TrashDir> candidates;
    Result<std::optional<TrashDir>> home = OpenHomeTrash(env, false);
    if (!home) {
        if (home_failure != nullptr) *home_failure = "Cannot use the home trash: " + home.reason();
    } else if (home->has_value()) {
        candidates.push_back(std::move(*home.value()));
    }

    // The table lists a mount point again for each mount stacked on it; the last is the one seen.
    const std::vector<MountEntry> table = ReadMountTable(env.mountinfo);
    std::vector<std::string> local;
    std::vector<std::string> others;
    std::set<std::string> seen_points;
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (!seen_points.insert(it->mount_point).second || !CanHoldTrash(*it)) continue;
        (IsPlainLocalDisk(*it) ? local : others).push_back(it->mount_point);
    }
    for (auto it = local.rbegin(); it != local.rend(); ++it) {
        for (TrashDir& trash : ProbeMount(*it, env.uid)) candidates.push_back(std::move(trash));
    }
    if (!others.empty()) {
        std::reverse(others.begin(), others.end());
        const std::shared_ptr<MountProbes> probes = env.probes ? env.probes : NewMountProbes();
        for (TrashDir& trash : probes->Look(others, env.uid, unanswered)) {
            candidates.push_back(std::move(trash));
        }
    }

    // A bind mount shows the same trash folder under a second name: look at it once.
    std::vector<TrashDir> trashes;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (TrashDir& trash : candidates) {
        if (seen.insert({trash.device, trash.inode}).second) trashes.push_back(std::move(trash));
    }
    return trashes;
}

}  // namespace kelvary::trash
