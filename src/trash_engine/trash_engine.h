#pragma once
// The Trash engine: moves items to the freedesktop.org Trash (version 1.0), counts, lists and
// empties every trash of the user, and opens the Trash in the file manager. It has no Qt and no
// state of its own beyond the environment it is given.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "trash_engine/environment.h"
#include "trash_engine/node_id.h"

namespace kelvary::trash {

struct TrashItem {
    std::string trash;          // the trash folder that holds it
    std::string name;           // its name in files/
    std::string original_path;  // decoded; empty when it has no readable .trashinfo
    std::string deletion_date;  // as recorded: YYYY-MM-DDThh:mm:ss
    bool has_info = false;
    // What files/NAME was when it was listed; a restore moves only that very file.
    NodeId listed;
    bool identified = false;
};

struct PutOutcome {
    std::string path;        // as the caller gave it
    Status status;           // a failure says why, naming the path
    std::string trashed_as;  // on success: the item's place in files/
};

struct EmptyResult {
    std::uint64_t removed = 0;          // items of files/ that went
    std::vector<std::string> failures;  // what stays, each naming its path and cause
    bool stopped = false;               // the caller's stop ended it before every item was tried
};

// Asked between two top-level items and between two trashes: true ends an empty there. The
// item under way is finished first, so nothing is left half-removed but what a failure leaves.
using EmptyStop = std::function<bool()>;

class TrashEngine {
public:
    explicit TrashEngine(TrashEnvironment env) : env_(std::move(env)) {}

    // Moves one item to the Trash; its place in files/ on success.
    Result<std::string> Put(const std::string& path) const;
    // Moves the paths one by one, in order. `each` (when given) hears every outcome as it comes
    // and returns false to stop there. Returns the outcomes of the paths that were tried. When it
    // returns, what was moved is on disk.
    std::vector<PutOutcome> Put(const std::vector<std::string>& paths,
                                const std::function<bool(const PutOutcome&)>& each = {}) const;

    // The number of top-level items of every trash: the entries of each files/, so an item
    // without .trashinfo counts and a .trashinfo without item does not. A volume that may not
    // answer is counted as it answered in time, or (count_far_in_background) as it last did.
    Result<std::uint64_t> Count() const;
    // With count_far_in_background: a descriptor that becomes readable when the count of such a
    // volume changed since it was last taken (read it to clear it); -1 otherwise.
    int FarCountsChangedFd() const;
    // Every item of every trash, in the order the folders give them.
    Result<std::vector<TrashItem>> List() const;
    // Removes every item of every trash, then the .trashinfo files left without an item and
    // directorysizes. An item's .trashinfo goes only once the item is gone. Once `stop` says so,
    // the items not yet tried stay with their .trashinfo, and no further trash is begun; a volume
    // that may not answer is emptied in a child process, which runs its trashes to their end once
    // begun.
    EmptyResult Empty(const EmptyStop& stop = {}) const;

    // The folders whose changes can change Count(): the files/ folder of every trash there is,
    // and where the home trash and a trash on each local disk would appear when there is none
    // yet (those paths need not exist).
    std::vector<std::string> FoldersToWatch() const;

    // Every item of every trash whose original path is `path` (absolute; compared after
    // normalising both lexically), newest first.
    Result<std::vector<TrashItem>> Versions(const std::string& path) const;
    // Moves `item` (as List or Versions gave it) back to its original path. Never replaces
    // anything: refused when something is already there (a dangling symbolic link too), when the
    // folder it came from is gone, or when the item sits on another volume than that folder (it
    // is not copied across). Refused as well when files/NAME is no longer the file that was
    // listed, and when the way to the folder goes through a symbolic link another user owns or
    // could have put there. Its .trashinfo goes only once the item is back.
    Status Restore(const TrashItem& item) const;

    const TrashEnvironment& environment() const { return env_; }

private:
    TrashEnvironment env_;
};

// Starts a program detached; a failure when it could not be started.
using Launcher =
    std::function<Status(const std::string& program, const std::vector<std::string>& args)>;

// Shows trash:/// in the user's file manager: `gio open trash:///`, else `xdg-open trash:///`,
// else the home trash's files/ folder with xdg-open.
Status OpenTrash(const TrashEnvironment& env, const Launcher& launch);

}  // namespace kelvary::trash
