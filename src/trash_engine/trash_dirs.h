#pragma once
// Finding, checking and creating trash folders. A trash folder that is a symbolic link, is not a
// folder or belongs to another user is never used: each is opened without following a link and
// its owner checked on the open descriptor, also right after creating it.

#include <sys/types.h>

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

// Every trash that exists: the home trash, then both forms on every mount that can hold one.
// Mounts that are not on a plain local disk are looked at through env.probes, with its time
// limit: those that do not answer are left out and named in `unanswered` (when given). A home
// trash that exists but cannot be used is left out too, and `home_failure` (when given) says
// why, naming the path; a topdir trash that cannot be used is passed over without a word, since
// any volume may hold anything under those names.
std::vector<TrashDir> FindTrashes(const TrashEnvironment& env, std::vector<std::string>* unanswered,
                                  std::string* home_failure);

// Both forms of topdir trash on the volume mounted at `mount_point`, those that exist and pass
// the checks. Blocks for as long as the volume does not answer.
std::vector<TrashDir> ProbeMount(const std::string& mount_point, uid_t uid);

// Opens a folder below `parent_fd` without following a symbolic link, for reading.
UniqueFd OpenDirNoFollow(int parent_fd, const std::string& name);

}  // namespace kelvary::trash
