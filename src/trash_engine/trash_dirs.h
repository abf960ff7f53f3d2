#pragma once
// Finding, checking and creating trash folders. A trash folder that is a symbolic link, is not a
// folder or belongs to another user is never used: each is opened without following a link and
// its owner checked on the open descriptor, also right after creating it.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "trash_engine/environment.h"
#include "trash_engine/mounts.h"

namespace kelvary::trash {

struct TrashDir {
    std::string path;    // the trash folder itself
    std::string topdir;  // the top folder of its volume; empty for the home trash
    UniqueFd dir;        // the trash folder
    UniqueFd files;      // files/, open for reading; invalid when it does not exist
    UniqueFd info;       // info/, likewise
    dev_t device = 0;    // identity of the trash folder, so that each is looked at once
    ino_t inode = 0;
};

// The home trash with files/ and info/, created (with any missing parent) when `create` is set.
// Without `create`, nothing when it does not exist.
Result<std::optional<TrashDir>> OpenHomeTrash(const TrashEnvironment& env, bool create);

// The trash to put into on the volume whose top folder is `topdir`: $topdir/.Trash/$uid when
// $topdir/.Trash is a real folder with the sticky bit, else $topdir/.Trash-$uid; created 0700
// when missing. The failure says why the volume has no usable trash.
Result<TrashDir> OpenTopdirTrashForPut(const std::string& topdir, uid_t uid);

// A volume that may not answer (see IsPlainLocalDisk): its trashes are looked at only through a
// child process (volume_child.h).
struct FarVolume {
    std::string mount_point;
    bool holds_home_trash = false;  // the home trash lies on it
};

struct FoundTrashes {
    // The home trash and the trashes of the plain local disks, opened here.
    std::vector<TrashDir> here;
    // The volumes to look at through a child, each once (a volume mounted twice is one).
    std::vector<FarVolume> far;
    // A home trash that exists but cannot be used is left out; this says why, naming the path.
    std::string home_failure;
};

// Every trash that exists, or the volume it is on when that volume may not answer. A topdir
// trash that cannot be used is passed over without a word, since any volume may hold anything
// under those names. Nothing here touches a volume that may not answer.
FoundTrashes FindTrashes(const TrashEnvironment& env);

// The trashes of a volume that may not answer: the home trash when it lies there, then both forms
// of topdir trash. May wait for as long as the volume does, so it runs in a child.
std::vector<TrashDir> TrashesOnFarVolume(const TrashEnvironment& env, const FarVolume& volume,
                                         std::string* home_failure);

// Runs `work` on each volume in a child process of its own, at the same time, through
// env.volumes. The answers of those that answered, in order; nothing for the others, whose mount
// points are added to `unanswered` (when given).
using FarWork = std::function<std::string(const FarVolume& volume)>;
std::vector<std::optional<std::string>> WorkOnFarVolumes(const TrashEnvironment& env,
                                                         const std::vector<FarVolume>& volumes,
                                                         const FarWork& work,
                                                         std::vector<std::string>* unanswered);

// Whether `path` (absolute) may lie on a volume that may not answer: it or a folder above it is
// covered, as the text reads, by such a mount. Touches no file.
bool MayNotAnswer(const TrashEnvironment& env, const std::string& path);
bool MayNotAnswer(const std::vector<MountEntry>& table, const std::string& path);

// Both forms of topdir trash on the volume mounted at `mount_point`, those that exist and pass
// the checks. Blocks for as long as the volume does not answer.
std::vector<TrashDir> ProbeMount(const std::string& mount_point, uid_t uid);

// Opens a folder below `parent_fd` without following a symbolic link, for reading.
UniqueFd OpenDirNoFollow(int parent_fd, const std::string& name);

}  // namespace kelvary::trash
