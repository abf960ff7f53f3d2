#pragma once
// Removes what lies in the Trash, walking by descriptors: every folder is opened below its parent
// with O_NOFOLLOW|O_DIRECTORY, so a symbolic link is removed as a link and what it points to is
// never touched. The walk keeps its own stack (deep trees cannot overflow the call stack) and a
// bounded number of open folders; going back up to a folder that had to be closed re-opens it
// through ".." and checks that it is the same folder.
//
// What is mounted inside the Trash belongs to someone else — a bind mount of a folder of the same
// filesystem just as much as another filesystem — so every folder is checked to be on the very
// mount of the Trash folder itself (by mount id; by device where the kernel gives no mount id)
// before the walk enters it, at the first level too: a mount point is never entered, never has its
// mode changed and is never removed.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "trash_engine/dir_reader.h"
#include "trash_engine/node_id.h"

namespace kelvary::trash {

class TreeRemover {
public:
    // Removes items of the open folder `folder_fd`, shown as `folder_path` in the plain
    // descriptions of what could not be removed, which are added to `failures`.
    TreeRemover(int folder_fd, std::string folder_path, std::vector<std::string>& failures);

    // Removes the item `name` of the folder, whatever it is, provided it is still the file
    // `listed` that was looked at when the folder was listed. Folders inside that their owner
    // cannot read, search or write are opened up for the owner so they can go, and those that
    // stay all the same get their own modes back. True when nothing of it is left. A file another
    // program put under that name since the listing is not this one: it is left as it is, and that
    // is no failure.
    bool Remove(std::string_view name, const NodeId& listed);

private:
    struct Frame {
        UniqueFd fd;
        NodeId id;
        std::string name;  // its name in the folder above
        Listing listing;   // read in full before anything in it is removed
        std::size_t next = 0;
        bool incomplete = false;     // something below stays, so this folder stays too
        bool made_writable = false;  // opened up for its owner once; never tried twice
        bool mode_changed = false;   // and `original_mode` goes back should the folder stay
        mode_t original_mode = 0;
    };
    enum class Opened { kYes, kFailed, kMountPoint, kNotListed };

    // `expected` (when given) is what the name was found to be just before.
    Opened OpenFrame(int parent_fd, const std::string& name, const NodeId* expected, Frame& frame);
    Opened OpenFrameOnce(int parent_fd, const std::string& name, const NodeId* expected,
                         Frame& frame);
    // Gives the folder's owner read, write and search on it, once.
    static void OpenUp(Frame& frame);
    // The mode of a folder that stays goes back to what it was.
    static void GiveBackMode(Frame& frame);
    bool UnlinkBelow(Frame& frame, const char* name, int flags);
    int ParentFdOf(std::size_t index);
    std::string PathOf(std::string_view leaf) const;
    void Fail(std::string_view leaf, int error);
    void FailMounted(std::string_view leaf);
    // `error` from removing `name` below `dir_fd`: a mount point is named as one.
    void FailToRemove(int dir_fd, const char* name, int error);

    int folder_fd_;
    std::string folder_path_;
    NodeId folder_id_;
    int folder_error_ = 0;  // when the folder itself could not be looked at
    std::vector<std::string>& failures_;
    std::vector<Frame> frames_;
    std::vector<char> scratch_;
};

}  // namespace kelvary::trash
