/*
 * Finds, opens and creates trash folders, and splits the mounted volumes into near ones, probed in
 * this process, and far ones, left to child processes. A trash folder passes through OpenOwnedDir,
 * which checks type and owner on the descriptor, then MakeTrashDir, then OpenParts, which adds
 * files/ and info/. FindTrashes works from one reading of the mount table and returns far volumes
 * by mount point only; WorkOnFarVolumes runs jobs on those, and TrashesOnFarVolume is the search
 * meant for inside such a child. Trash folders are told apart by device and inode, and the home
 * trash is put first so that it wins over a second view of itself.
 */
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
#include "trash_engine/path_text.h"
#include "trash_engine/volume_child.h"

namespace kelvary::trash {

namespace {

// O_NOFOLLOW guards only the last component of a path, so a name opened with these flags should be
// a single component or have trusted folders above it.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_PATH needs no read permission on the folder itself, so a shared folder that may be passed
// through but not listed still serves as the base of *at calls and can be examined with fstat.
constexpr int kPathDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A missing folder is a successful result with `missing` set and an invalid descriptor, so callers
// must test `missing` before they use the rest. Device and inode come from the open descriptor,
// not from a second look at the path.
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
            // Kept because only a folder made here may have its mode corrected below; one that
            // already existed keeps the mode its owner gave it.
            created = true;
        } else if (errno != EEXIST) {
            // EEXIST is let through: another process made the name between the open and the mkdir,
            // and the second open and the checks after it decide whether that folder will do.
            return ErrnoFailure("cannot create", shown, errno);
        }
        fd = openat(parent_fd, name.c_str(), kDirFlags);
    }
    if (fd < 0) {
        // Saved at once, since the fstatat below may overwrite errno.
        const int error = errno;
        if (error == ENOENT && !create) return Opened{UniqueFd(), true};
        if (error == ELOOP || error == ENOTDIR) {
            // With O_DIRECTORY the kernel answers ENOTDIR for a link as well: say which it is.
            struct stat st {};
            const bool link = fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISLNK(st.st_mode);
            return Failure{shown + (link ? " is a symbolic link" : " is not a folder")};
        }
        return ErrnoFailure("cannot open", shown, error);
    }
    // Owned before the checks, so that each early return below closes it.
    UniqueFd owned(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) return ErrnoFailure("cannot examine", shown, errno);
    // Asked of the descriptor, so swapping the name for another folder after the open cannot
    // change the answer.
    if (st.st_uid != uid) return Failure{shown + " belongs to another user"};
    // The umask may have taken bits from the mode given to mkdir.
    if (created && (st.st_mode & 07777) != 0700) (void)fchmod(fd, 0700);
    return Opened{std::move(owned), false, st.st_dev, st.st_ino};
}

// A trash folder found at path, on the volume of topdir (empty for the home trash).
TrashDir MakeTrashDir(std::string path, std::string topdir, Opened& own) {
    // Takes the descriptor out of `own`, which must not be used for opening afterwards. files and
    // info stay invalid until OpenParts fills them.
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
        // Without `create` a missing part is no error: fd is -1 and the target becomes invalid.
        // With `create`, ENOENT is a failure too, as the folder should exist by now. When info/
        // fails, files/ may already be open, so callers drop the whole TrashDir.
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
        // Searching from position 1 skips the slash that starts `rest`. For "/a/b" the first pass
        // finds 2, appends "/a" and leaves "/b"; the second finds none, appends "/b" and ends with
        // "/a/b".
        const std::size_t slash = rest.find('/', 1);
        partial.append(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (partial.empty() || partial == "/") continue;
        // Gives up without a report: OpenHomeTrash opens the parent next and reports the error
        // from there.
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
    // Failing this test rules out only the first form. The second is tried either way, so one
    // volume can yield two trash folders, the shared form first.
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
    // Links in the parent path are followed here, unlike for the trash folder itself, so a home
    // folder reached through a link still works.
    const UniqueFd parent_fd(open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.valid()) {
        // Without `create`, a missing parent just means there is no home trash yet.
        if (errno == ENOENT && !create) return std::optional<TrashDir>();
        return ErrnoFailure("cannot open", parent, errno);
    }
    Result<Opened> own = OpenOwnedDir(parent_fd.get(), NamePart(path), path, env.uid, create);
    if (!own) return own.failure();
    if (own->missing) return std::optional<TrashDir>();
    TrashDir trash = MakeTrashDir(path, "", own.value());
    KELVARY_TRY(OpenParts(trash, create));
    return std::optional<TrashDir>(std::move(trash));
}

Result<TrashDir> OpenTopdirTrashForPut(const std::string& topdir, uid_t uid) {
    // Both forms are opened relative to this one descriptor, so they stay in the same folder even
    // if something is mounted over the path meanwhile.
    const UniqueFd top(open(topdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top.valid()) return ErrnoFailure("cannot open", topdir, errno);

    const UniqueFd shared(openat(top.get(), ".Trash", kPathDirFlags));
    if (IsStickyFolder(shared)) {
        const std::string shown = JoinPath(JoinPath(topdir, ".Trash"), UidText(uid));
        // Only the $uid folder may be created here; .Trash itself never is. A failure in this
        // block is dropped, so the reason a caller sees is always that of the second form.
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
    if (!own) return own.failure();
    TrashDir trash = MakeTrashDir(shown, topdir, own.value());
    KELVARY_TRY(OpenParts(trash, true));
    return trash;
}

namespace {

// A mount whose answers may be waited for without end: anything but a plain local disk and the
// kernel's own interfaces (a FUSE view or an automounter may wait on a server too).
bool IsFar(const MountEntry* mount) {
    // A path that no mount covers counts as near.
    if (mount == nullptr || IsPlainLocalDisk(*mount)) return false;
    const std::string_view type = mount->fstype;
    // The last two tests hold whatever IsPseudoFilesystem says: "fuse.portal" is cut to "fuse" and
    // is far. A type shorter than four letters, such as "nfs", is compared whole.
    return !IsPseudoFilesystem(type) || type == "autofs" || type.substr(0, 4) == "fuse";
}

}  // namespace

bool MayNotAnswer(const std::vector<MountEntry>& table, const std::string& path) {
    return IsFar(CoveringMount(table, NormalizeLexically(path, "/")));
}

bool MayNotAnswer(const TrashEnvironment& env, const std::string& path) {
    // Reads the table on each call; a caller with many paths to ask about should read it once and
    // use the other overload.
    return MayNotAnswer(ReadMountTable(env.mountinfo), path);
}

FoundTrashes FindTrashes(const TrashEnvironment& env) {
    FoundTrashes found;
    const std::vector<MountEntry> table = ReadMountTable(env.mountinfo);
    const std::string home_path = env.HomeTrashPath();
    // Points into `table` and is compared by address with the entries below, so the table must not
    // be copied or changed while this function runs.
    const MountEntry* home_mount = CoveringMount(table, home_path);
    const bool home_far = IsFar(home_mount);
    std::vector<TrashDir> candidates;
    if (!home_far) {
        Result<std::optional<TrashDir>> home = OpenHomeTrash(env, false);
        if (!home) {
            found.home_failure = "Cannot use the home trash: " + home.reason();
        } else if (home->has_value()) {
            candidates.push_back(std::move(*home.value()));
        }
    }

    // The table lists a mount point again for each mount stacked on it; the last is the one
    // seen. A volume mounted in two places (the same device and folder of it) is looked at once.
    std::vector<const MountEntry*> visible;
    std::set<std::string> seen_points;
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        // The insert must come before CanHoldTrash. With A and then B mounted on /mnt, B is met
        // first and claims the point, so A stays hidden even when B can hold no trash.
        if (!seen_points.insert(it->mount_point).second || !CanHoldTrash(*it)) continue;
        visible.push_back(&*it);
    }
    // Back to the table's order, which decides the order of the results and which of two views of
    // a volume is kept.
    std::reverse(visible.begin(), visible.end());
    std::set<std::pair<dev_t, std::string>> far_seen;
    for (const MountEntry* mount : visible) {
        if (!IsFar(mount)) {
            for (TrashDir& trash : ProbeMount(mount->mount_point, env.uid)) {
                candidates.push_back(std::move(trash));
            }
            continue;
        }
        // Far volumes are compared by what the table says, as reading an inode would mean touching
        // them.
        if (!far_seen.insert({mount->device, mount->root}).second) continue;
        found.far.push_back({mount->mount_point, home_far && mount == home_mount});
    }
    if (home_far) {
        // home_mount is not null here, since IsFar is false for null.
        const bool listed = std::any_of(found.far.begin(), found.far.end(),
                                        [](const FarVolume& v) { return v.holds_home_trash; });
        // The home trash's volume may be one that cannot hold a topdir trash (an automounter).
        if (!listed) found.far.insert(found.far.begin(), {home_mount->mount_point, true});
    }

    // A bind mount shows the same trash folder under a second name: look at it once.
    std::set<std::pair<dev_t, ino_t>> seen;
    // The home trash was added first, so if it also turns up as a topdir trash, the entry with the
    // empty topdir is the one kept.
    for (TrashDir& trash : candidates) {
        if (seen.insert({trash.device, trash.inode}).second) found.here.push_back(std::move(trash));
    }
    return found;
}

std::vector<TrashDir> TrashesOnFarVolume(const TrashEnvironment& env, const FarVolume& volume,
                                         std::string* home_failure) {
    std::vector<TrashDir> trashes;
    if (volume.holds_home_trash) {
        Result<std::optional<TrashDir>> home = OpenHomeTrash(env, false);
        if (!home) {
            if (home_failure != nullptr) {
                *home_failure = "Cannot use the home trash: " + home.reason();
            }
        } else if (home->has_value()) {
            trashes.push_back(std::move(*home.value()));
        }
    }
    const std::vector<MountEntry> table = ReadMountTable(env.mountinfo);
    const MountEntry* mount = CoveringMount(table, volume.mount_point);
    // The table is read afresh and the mount point must match exactly. If /media/a was unmounted
    // since, the covering mount is now perhaps "/", and probing would look at a folder on the
    // wrong volume.
    if (mount != nullptr && mount->mount_point == volume.mount_point && CanHoldTrash(*mount)) {
        for (TrashDir& trash : ProbeMount(volume.mount_point, env.uid)) {
            const bool again = std::any_of(trashes.begin(), trashes.end(), [&](const TrashDir& t) {
                return t.device == trash.device && t.inode == trash.inode;
            });
            if (!again) trashes.push_back(std::move(trash));
        }
    }
    return trashes;
}

std::vector<std::optional<std::string>> WorkOnFarVolumes(const TrashEnvironment& env,
                                                         const std::vector<FarVolume>& volumes,
                                                         const FarWork& work,
                                                         std::vector<std::string>* unanswered) {
    std::vector<VolumeChildren::Job> jobs;
    jobs.reserve(volumes.size());
    for (const FarVolume& volume : volumes) {
        // The job holds references to `work` and to an element of `volumes`, so it must not be run
        // after this call returns.
        jobs.push_back({volume.mount_point, [&work, &volume] { return work(volume); }});
    }
    // Without a shared set in the environment, a new one serves this call alone.
    const std::shared_ptr<VolumeChildren> children =
        env.volumes ? env.volumes : NewVolumeChildren();
    std::vector<VolumeChildren::Outcome> outcomes = children->Run(std::move(jobs));
    // Sized for all volumes from the start, so answers[i] belongs to volumes[i] even when others
    // gave none. An empty string is still an answer, distinct from nothing; Restore relies on
    // that.
    std::vector<std::optional<std::string>> answers(volumes.size());
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (outcomes[i].answered) {
            answers[i] = std::move(outcomes[i].answer);
        } else if (unanswered != nullptr) {
            unanswered->push_back(volumes[i].mount_point);
        }
    }
    return answers;
}

}  // namespace kelvary::trash
