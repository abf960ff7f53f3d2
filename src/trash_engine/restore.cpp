// Restoring an item of the Trash to where it came from, never over anything.

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "base/posix_io.h"
#include "base/unique_fd.h"
#include "trash_engine/path_text.h"
#include "trash_engine/trash_dirs.h"
#include "trash_engine/trash_engine.h"

namespace kelvary::trash {

namespace {

std::string AlreadyThere(const std::string& original) {
    return "Cannot restore " + original + ": something is already there";
}

std::string OtherVolume(const std::string& original, const std::string& trash) {
    return "Cannot restore " + original + ": the Trash " + trash +
           " keeps it on another volume, and it is not copied across";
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
    if (!items) return Failure{items.reason()};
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

Status TrashEngine::Restore(const TrashItem& item) const {
    const std::string shown = JoinPath(JoinPath(item.trash, "files"), item.name);
    if (!item.has_info || item.original_path.empty() || item.original_path.front() != '/') {
        return Failure{"Cannot restore " + shown +
                       ": the Trash has no record of where it came from"};
    }
    const std::string original = NormalizeLexically(item.original_path, "/");
    if (original == "/") return Failure{"Cannot restore " + shown + " over the root folder"};

    // The trash is looked up again, with every check it passes when it is listed.
    std::optional<TrashDir> trash;
    for (TrashDir& found : FindTrashes(env_, nullptr, nullptr)) {
        if (found.path == item.trash) {
            trash = std::move(found);
            break;
        }
    }
    if (!trash || !trash->files.valid()) {
        return Failure{"Cannot restore " + original + ": the Trash " + item.trash +
                       " cannot be used"};
    }

    const std::string parent = ParentPart(original);
    const std::string leaf = NamePart(original);
    const UniqueFd parent_fd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
    struct stat kept {};
    if (fstatat(trash->files.get(), item.name.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0) {
        return Failure{"Cannot restore " + original + ": " + ErrnoText(errno) + ": " + shown};
    }
    struct stat folder {};
    if (fstat(parent_fd.get(), &folder) != 0) {
        return Failure{"Cannot restore " + original + ": " + ErrnoText(errno) + ": " + parent};
    }
    if (folder.st_dev != kept.st_dev) return Failure{OtherVolume(original, item.trash)};

    if (Status moved = MoveBack(trash->files.get(), item.name, S_ISDIR(kept.st_mode),
                                parent_fd.get(), leaf, original, item.trash);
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

}  // namespace kelvary::trash
