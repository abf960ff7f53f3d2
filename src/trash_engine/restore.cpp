// Restoring an item of the Trash to where it came from, never over anything.

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/posix_io.h"
#include "base/unique_fd.h"
#include "trash_engine/node_id.h"
#include "trash_engine/path_text.h"
#include "trash_engine/trash_dirs.h"
#include "trash_engine/trash_engine.h"
#include "trash_engine/volume_child.h"

namespace kelvary::trash {

namespace {

std::string AlreadyThere(const std::string& original) {
    return "Cannot restore " + original + ": something is already there";
}

std::string OtherVolume(const std::string& original, const std::string& trash) {
    return "Cannot restore " + original + ": the Trash " + trash +
           " keeps it on another volume, and it is not copied across";
}

// As the kernel's own limit on links followed in one look-up.
constexpr int kMaxLinks = 40;

// Whether a symbolic link found on the way to a folder may be followed: it must be the user's or
// root's, in a folder that no one else can change, so that no other user can have put it there
// or swapped it for another. Others may write a sticky folder, but not replace what is not
// theirs in it. The empty text when it may be followed; else why not.
std::string WhyNotFollowed(int folder_fd, const std::string& name, const std::string& shown,
                           uid_t uid) {
    struct stat link {};
    struct stat folder {};
    if (fstatat(folder_fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstat(folder_fd, &folder) != 0) {
        return ErrnoText(errno) + ": " + shown;
    }
    if (link.st_uid != uid && link.st_uid != 0) {
        return shown + " is a symbolic link that another user owns";
    }
    const bool others_write =
        (folder.st_uid != uid && folder.st_uid != 0) ||
        ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0);
    if (others_write) return shown + " is a symbolic link in a folder that others can write";
    return {};
}

// Opens `folder` (absolute) component by component for use as the folder of *at calls, following
// only the symbolic links WhyNotFollowed allows. Invalid with `refused` set for a link it will not
// follow, or with errno for a folder that cannot be opened. When `far` is given, a step onto a
// volume that may not answer is not taken: invalid with `far` set.
UniqueFd OpenFolderThroughOwnLinks(const std::string& folder, uid_t uid, std::string& refused,
                                   const std::function<bool(const std::string&)>& is_far,
                                   bool& far) {
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    std::vector<std::string> pending;  // components still to go, the next one last
    const auto push_components = [&pending](std::string_view path) {
        PushComponents(path, pending);
    };
    push_components(folder);
    UniqueFd current(open("/", kFlags));
    std::string shown = "/";
    int links = 0;
    while (current.valid() && !pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") continue;
        if (is_far && is_far(part == ".." ? ParentPart(shown) : JoinPath(shown, part))) {
            far = true;
            return {};
        }
        UniqueFd next(openat(current.get(), part.c_str(), kFlags));
        if (next.valid()) {
            current = std::move(next);
            shown = part == ".." ? ParentPart(shown) : JoinPath(shown, part);
            continue;
        }
        // A symbolic link, opened without following, is no folder.
        if (errno != ENOTDIR && errno != ELOOP) return {};
        const std::string link_shown = JoinPath(shown, part);
        struct stat st {};
        if (fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
        if (!S_ISLNK(st.st_mode)) {
            errno = ENOTDIR;
            return {};
        }
        refused = WhyNotFollowed(current.get(), part, link_shown, uid);
        if (!refused.empty()) return {};
        if (++links > kMaxLinks) {
            refused = ErrnoText(ELOOP) + ": " + link_shown;
            return {};
        }
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlinkat(current.get(), part.c_str(), target.data(), target.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) >= target.size()) {
            // It changed since it was looked at: the owner is at work on it.
            refused = link_shown + " changed while it was read";
            return {};
        }
        target.resize(static_cast<std::size_t>(n));
        if (!target.empty() && target.front() == '/') {
            current.Reset(open("/", kFlags));
            shown = "/";
        }
        push_components(target);
    }
    return current;
}

// Moves without ever replacing what is there, even when something appears there after the check.
// On a filesystem without the no-replace flag a file goes by a new link (which fails on an
// existing name) and then loses the old one; a folder cannot be moved that way and is refused.
Status MoveBack(int files_fd, const std::string& name, bool is_dir, int parent_fd,
                const std::string& leaf, const std::string& original, const std::string& trash) {
    if (renameat2(files_fd, name.c_str(), parent_fd, leaf.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    int error = errno;
    if ((error == EINVAL || error == ENOSYS || error == ENOTSUP) && !is_dir) {
        if (linkat(files_fd, name.c_str(), parent_fd, leaf.c_str(), 0) == 0) {
            if (unlinkat(files_fd, name.c_str(), 0) == 0) return {};
            error = errno;
            // Both names now hold it: keeping the Trash's keeps the restore undone.
            (void)unlinkat(parent_fd, leaf.c_str(), 0);
            return Failure{"Cannot restore " + original + ": " + ErrnoText(error) + ": " +
                           JoinPath(JoinPath(trash, "files"), name)};
        }
        error = errno;
    }
    if (error == EEXIST || error == ENOTEMPTY) return Failure{AlreadyThere(original)};
    if (error == EXDEV) return Failure{OtherVolume(original, trash)};
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        return Failure{"Cannot restore " + original +
                       ": its filesystem cannot move a folder without the risk of replacing "
                       "what is there"};
    }
    return Failure{"Cannot restore " + original + ": " + ErrnoText(error)};
}

}  // namespace

Result<std::vector<TrashItem>> TrashEngine::Versions(const std::string& path) const {
    Result<std::vector<TrashItem>> items = List();
    if (!items) return items.failure();
    const std::string wanted = NormalizeLexically(path, "/");
    std::vector<TrashItem> versions;
    for (TrashItem& item : items.value()) {
        if (item.has_info && NormalizeLexically(item.original_path, "/") == wanted) {
            versions.push_back(std::move(item));
        }
    }
    // The dates sort as text; among equal dates the order the folders gave stays.
    std::stable_sort(versions.begin(), versions.end(), [](const TrashItem& a, const TrashItem& b) {
        return a.deletion_date > b.deletion_date;
    });
    return versions;
}

namespace {

// The trash folder `path`, as List gave it, opened again with every check it passed then. Only
// the place where it lies is looked at: the home trash, or the volume whose top folder holds it.
std::optional<TrashDir> OpenListedTrash(const TrashEnvironment& env, const std::string& path) {
    if (path == env.HomeTrashPath()) {
        Result<std::optional<TrashDir>> home = OpenHomeTrash(env, false);
        if (!home || !home->has_value()) return std::nullopt;
        return std::move(*home.value());
    }
    const std::vector<MountEntry> table = ReadMountTable(env.mountinfo);
    const MountEntry* mount = CoveringMount(table, path);
    if (mount == nullptr || !CanHoldTrash(*mount)) return std::nullopt;
    for (TrashDir& trash : ProbeMount(mount->mount_point, env.uid)) {
        if (trash.path == path) return std::move(trash);
    }
    return std::nullopt;
}

// What Restore does, in this process. When the trash or the way to the item's folder lies on a
// volume that may not answer (and this is not the child that looks at it), `far` is set and
// nothing is done.
Status RestoreHere(const TrashEnvironment& env, const TrashItem& item, bool& far) {
    const bool look_directly = InVolumeChild();
    const std::string shown = JoinPath(JoinPath(item.trash, "files"), item.name);
    if (!item.has_info || item.original_path.empty() || item.original_path.front() != '/') {
        return Failure{"Cannot restore " + shown +
                       ": the Trash has no record of where it came from"};
    }
    const std::string original = NormalizeLexically(item.original_path, "/");
    if (original == "/") return Failure{"Cannot restore " + shown + " over the root folder"};
    const std::string parent = ParentPart(original);
    const std::string leaf = NamePart(original);

    if (!look_directly && (MayNotAnswer(env, item.trash) || MayNotAnswer(env, parent))) {
        far = true;
        return {};
    }
    // The trash is looked up again, with every check it passes when it is listed.
    std::optional<TrashDir> trash = OpenListedTrash(env, item.trash);
    if (!trash || !trash->files.valid()) {
        return Failure{"Cannot restore " + original + ": the Trash " + item.trash +
                       " cannot be used"};
    }

    std::string refused;
    std::function<bool(const std::string&)> is_far;
    if (!look_directly) {
        is_far = [table = ReadMountTable(env.mountinfo)](const std::string& path) {
            return MayNotAnswer(table, path);
        };
    }
    const UniqueFd parent_fd = OpenFolderThroughOwnLinks(parent, env.uid, refused, is_far, far);
    if (far) return {};
    if (!refused.empty()) return Failure{"Cannot restore " + original + ": " + refused};
    if (!parent_fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return Failure{"Cannot restore " + original + ": its folder " + parent + " is gone"};
        }
        return Failure{"Cannot restore " + original + ": " + ErrnoText(errno) + ": " + parent};
    }
    struct stat there {};
    if (fstatat(parent_fd.get(), leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        return Failure{AlreadyThere(original)};
    }
    // Only the very file that was listed: another program may have emptied the Trash and put
    // another file under the same name since.
    NodeId kept;
    if (!item.identified ||
        !Identify(trash->files.get(), item.name.c_str(), AT_SYMLINK_NOFOLLOW, kept) ||
        !SameFile(item.listed, kept)) {
        return Failure{"Cannot restore " + original +
                       ": the item in the Trash changed since it was listed: " + shown};
    }
    struct stat folder {};
    if (fstat(parent_fd.get(), &folder) != 0) {
        return Failure{"Cannot restore " + original + ": " + ErrnoText(errno) + ": " + parent};
    }
    if (folder.st_dev != kept.device) return Failure{OtherVolume(original, item.trash)};

    if (Status moved = MoveBack(trash->files.get(), item.name, S_ISDIR(kept.mode), parent_fd.get(),
                                leaf, original, item.trash);
        !moved) {
        return moved;
    }
    // Only now: a stop before this leaves a .trashinfo without its item, which emptying clears.
    const std::string info_name = item.name + ".trashinfo";
    if (trash->info.valid() && unlinkat(trash->info.get(), info_name.c_str(), 0) != 0 &&
        errno != ENOENT) {
        return Failure{"Restored " + original + ", but cannot remove its record: " +
                       ErrnoText(errno) + ": " + JoinPath(JoinPath(item.trash, "info"), info_name)};
    }
    return {};
}

}  // namespace

Status TrashEngine::Restore(const TrashItem& item) const {
    bool far = false;
    Status restored = RestoreHere(env_, item, far);
    if (!far) return restored;
    // In a child of its own, which nothing of this process waits for beyond the time limit. The
    // volume is named by its mount point, so a restore waits on no volume still busy with an
    // earlier look.
    const std::string original = NormalizeLexically(item.original_path, "/");
    const std::vector<MountEntry> table = ReadMountTable(env_.mountinfo);
    const std::string& far_path = MayNotAnswer(table, item.trash) ? item.trash : original;
    const MountEntry* mount = CoveringMount(table, far_path);
    const std::string volume = mount != nullptr ? mount->mount_point : far_path;
    const TrashEnvironment& env = env_;
    const auto answers = WorkOnFarVolumes(
        env, {FarVolume{volume, false}},
        [&env, &item](const FarVolume&) {
            bool unused = false;
            const Status status = RestoreHere(env, item, unused);
            RecordWriter answer;
            answer.Add(status ? std::string_view() : std::string_view(status.reason()));
            return std::move(answer.bytes());
        },
        nullptr);
    std::string reason;
    if (!answers[0] || !RecordReader(*answers[0]).Next(reason)) {
        return Failure{"Cannot restore " + original + ": the volume at " + volume +
                       " did not answer in time"};
    }
    if (reason.empty()) return {};
    return Failure{reason};
}

}  // namespace kelvary::trash
