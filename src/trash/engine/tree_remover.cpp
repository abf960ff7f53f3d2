/*
 * Removes one item of the Trash, with everything below it when it is a folder. Instead of
 * recursing, Remove keeps a stack of frames, one per folder on the way down, each with its
 * descriptor, its listing and the position reached in it. Names are opened and unlinked relative
 * to a folder's descriptor, so a path is built only for messages. A folder is removed from its
 * parent once its listing is used up; if something in it stayed, it is marked incomplete and the
 * mark passes up to the item.
 */
#include "trash/engine/tree_remover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "trash/engine/dir_reader.h"
#include "trash/engine/path_text.h"

namespace kelvary::trash {

namespace {

// A symbolic link that has taken a folder's place fails to open with ELOOP or ENOTDIR, instead of
// leading the walk out of the Trash. Remove handles both by unlinking the link itself.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Folders deeper than this below the current one are closed while the walk is below them, so a
// deep tree never runs out of descriptors.
constexpr std::size_t kMaxOpenFrames = 64;
constexpr std::size_t kScratchSize = 32768;

}  // namespace

TreeRemover::TreeRemover(std::vector<std::string>& failures)
    : failures_(failures), scratch_(kScratchSize) {}

// With base path "/t/files", frames "a" and "b" and leaf "c" this gives "/t/files/a/b/c". An empty
// leaf names the top folder itself.
std::string TreeRemover::PathOf(std::string_view leaf) const {
    std::string path = base_path_;
    for (const Frame& frame : frames_) path = JoinPath(path, frame.name);
    return leaf.empty() ? path : JoinPath(path, leaf);
}

void TreeRemover::Fail(std::string_view leaf, int error) {
    failures_.push_back(std::generic_category().message(error) + ": " + PathOf(leaf));
}

// On false, errno tells the caller why. The mode is changed at most once per folder, since a
// second refusal has another cause.
bool TreeRemover::UnlinkBelow(Frame& frame, const char* name, int flags) {
    if (unlinkat(frame.fd.get(), name, flags) == 0) return true;
    const int error = errno;
    if ((error != EACCES && error != EPERM) || frame.made_writable) return false;
    // A read-only folder: the owner may make it writable again, and the folder goes anyway.
    frame.made_writable = true;
    if (fchmod(frame.fd.get(), 0700) != 0) {
        // The failed fchmod has overwritten errno; the caller should report the refused removal.
        errno = error;
        return false;
    }
    return unlinkat(frame.fd.get(), name, flags) == 0;
}

// On false, errno holds the cause. The frame owns the descriptor once it is set, so a failure
// after that does not leak it.
bool TreeRemover::OpenFrame(int parent_fd, const std::string& name, Frame& frame) {
    int fd = openat(parent_fd, name.c_str(), kDirFlags);
    if (fd < 0 && errno == EACCES) {
        // A folder its owner cannot read or search. The mode is changed without following a
        // symbolic link; if one took the folder's place, the change is refused.
        if (!frames_.empty() && !frames_.back().made_writable) {
            frames_.back().made_writable = true;
            (void)fchmod(frames_.back().fd.get(), 0700);
        }
        if (fchmodat(parent_fd, name.c_str(), 0700, AT_SYMLINK_NOFOLLOW) == 0) {
            fd = openat(parent_fd, name.c_str(), kDirFlags);
        } else {
            // Puts back the original refusal, which the failed change of mode has replaced.
            errno = EACCES;
        }
    }
    if (fd < 0) return false;
    frame.fd.Reset(fd);
    frame.name = name;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    // Kept for two checks: that a child is on the same filesystem as its parent, and that ".."
    // still leads to the parent when ParentFdOf reopens it.
    frame.device = st.st_dev;
    frame.inode = st.st_ino;

    // The frames share scratch_, so a folder is listed in full before the next one is opened.
    return ReadListing(fd, scratch_, frame.listing);
}

int TreeRemover::ParentFdOf(std::size_t index, int base_fd) {
    if (index == 0) return base_fd;
    Frame& parent = frames_[index - 1];
    if (parent.fd.valid()) return parent.fd.get();
    // The parent was closed on the way down and is found again from its child. If the child has
    // been moved meanwhile, ".." is some other folder, and removing names there would hit foreign
    // files; the device and inode tell the two apart.
    UniqueFd up(openat(frames_[index].fd.get(), "..", kDirFlags));
    struct stat st {};
    if (!up.valid() || fstat(up.get(), &st) != 0 || st.st_dev != parent.device ||
        st.st_ino != parent.inode) {
        return -1;
    }
    parent.fd = std::move(up);
    return parent.fd.get();
}

bool TreeRemover::Remove(int parent_fd, const std::string& parent_path, std::string_view name,
                         unsigned char type) {
    base_path_ = parent_path;
    frames_.clear();
    const std::string item(name);
    if (type != DT_DIR) {
        // An entry of unknown type is tried as a file first; EISDIR then shows that it is a
        // folder, and the walk below takes over.
        if (unlinkat(parent_fd, item.c_str(), 0) == 0 || errno == ENOENT) return true;
        if (errno != EISDIR) {
            Fail(item, errno);
            return false;
        }
    }

    Frame root;
    if (!OpenFrame(parent_fd, item, root)) {
        int error = errno;
        if (error == ENOENT) return true;
        if (error == ENOTDIR || error == ELOOP) {
            // It stopped being a folder since the listing: remove whatever it is now.
            if (unlinkat(parent_fd, item.c_str(), 0) == 0 || errno == ENOENT) return true;
            error = errno;
        }
        Fail(item, error);
        return false;
    }
    frames_.push_back(std::move(root));

    bool removed = true;
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        if (top.next < top.listing.entries.size()) {
            // The position moves on before the entry is tried, so an entry that fails is not met
            // again and the loop ends.
            const Listing::Entry& listed = top.listing.entries[top.next++];
            const unsigned char entry_type = listed.type;
            const char* entry = top.listing.NameOf(listed);
            if (entry_type != DT_DIR) {
                if (UnlinkBelow(top, entry, 0) || errno == ENOENT) continue;
                if (errno != EISDIR) {
                    Fail(entry, errno);
                    top.incomplete = true;
                    continue;
                }
            }
            Frame child;
            if (!OpenFrame(top.fd.get(), entry, child)) {
                int error = errno;
                if (error == ENOENT) continue;
                if (error == ENOTDIR || error == ELOOP) {
                    if (UnlinkBelow(top, entry, 0) || errno == ENOENT) continue;
                    error = errno;
                }
                Fail(entry, error);
                top.incomplete = true;
                continue;
            }
            if (child.device != top.device) {
                // Another filesystem mounted inside the Trash: what it holds is not the Trash's.
                failures_.push_back("Another filesystem is mounted at " + PathOf(entry));
                top.incomplete = true;
                continue;
            }
            // With 64 frames on the stack, frame 0 is closed and the new one makes 65, of which
            // frames 1 to 64 are open. At 65 frames, frame 1 is next.
            if (frames_.size() >= kMaxOpenFrames) {
                frames_[frames_.size() - kMaxOpenFrames].fd.Reset();
            }
            frames_.push_back(std::move(child));
            continue;
        }

        // Everything below the top folder is done: remove the folder itself from its parent.
        const int parent = ParentFdOf(frames_.size() - 1, parent_fd);
        if (parent < 0) {
            failures_.push_back("The folder changed while it was being removed: " +
                                PathOf(std::string_view()));
            frames_.clear();
            return false;
        }
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        done.fd.Reset();
        bool gone = false;
        // An incomplete folder is not empty, so trying it would only add a second message for a
        // failure already reported.
        if (!done.incomplete) {
            // The item's own parent belongs to the caller, so it is used without UnlinkBelow,
            // which might change its mode.
            if (frames_.empty()) {
                gone = unlinkat(parent, done.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
            } else {
                gone =
                    UnlinkBelow(frames_.back(), done.name.c_str(), AT_REMOVEDIR) || errno == ENOENT;
            }
            if (!gone) Fail(done.name, errno);
        }
        if (!gone) {
            if (frames_.empty()) {
                removed = false;
            } else {
                // If "a/b/x" cannot be removed, b is marked, then a, and the result is false with
                // a single message, the one for x.
                frames_.back().incomplete = true;
            }
        }
    }
    return removed;
}

}  // namespace kelvary::trash
