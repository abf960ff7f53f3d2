#pragma once
// Removes what lies in the Trash, walking by descriptors: every folder is opened below its parent
// with O_NOFOLLOW|O_DIRECTORY, so a symbolic link is removed as a link and what it points to is
// never touched. The walk keeps its own stack (deep trees cannot overflow the call stack) and a
// bounded number of open folders; going back up to a folder that had to be closed re-opens it
// through ".." and checks that it is the same folder.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "trash/engine/dir_reader.h"
#include "trash/engine/unique_fd.h"

namespace kelvary::trash {

class TreeRemover {
public:
    // Plain descriptions of what could not be removed are added to `failures`.
    explicit TreeRemover(std::vector<std::string>& failures);

    // Removes `name` below the open folder `parent_fd` (shown as `parent_path` in failures),
    // whatever it is; `type` is the entry's d_type when known (DT_UNKNOWN otherwise). Read-only
    // folders inside are made writable so they can go. True when nothing of it is left.
    bool Remove(int parent_fd, const std::string& parent_path, std::string_view name,
                unsigned char type);

private:
    struct Frame {
        UniqueFd fd;
        dev_t device = 0;
        ino_t inode = 0;
        std::string name;  // its name in the folder above
        Listing listing;   // read in full before anything in it is removed
        std::size_t next = 0;
        bool incomplete = false;  // something below stays, so this folder stays too
        bool made_writable = false;
    };

    bool OpenFrame(int parent_fd, const std::string& name, Frame& frame);
    bool UnlinkBelow(Frame& frame, const char* name, int flags);
    int ParentFdOf(std::size_t index, int base_fd);
    std::string PathOf(std::string_view leaf) const;
    void Fail(std::string_view leaf, int error);

    std::vector<std::string>& failures_;
    std::vector<Frame> frames_;
    std::vector<char> scratch_;
    std::string base_path_;
};

}  // namespace kelvary::trash
