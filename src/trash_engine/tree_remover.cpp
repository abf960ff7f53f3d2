#include "trash_engine/tree_remover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/posix_io.h"
#include "trash_engine/dir_reader.h"
#include "trash_engine/path_text.h"
#include "trash_engine/volume_child.h"

namespace kelvary::trash {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Folders deeper than this below the current one are closed while the walk is below them, so a
// deep tree never runs out of descriptors.
constexpr std::size_t kMaxOpenFrames = 64;
constexpr std::size_t kScratchSize = 32768;

}  // namespace

bool Identify(int dir_fd, const char* name, int flags, NodeId& id) {
    struct statx st {};
    constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_MNT_ID | STATX_BTIME | STATX_CTIME;
    if (statx(dir_fd, name, flags, kWanted, &st) != 0) return false;
    id.has_mount_id = (st.stx_mask & STATX_MNT_ID) != 0;
    id.mount_id = id.has_mount_id ? st.stx_mnt_id : 0;
    id.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    id.inode = st.stx_ino;
    id.mode = st.stx_mode;
    const statx_timestamp& born = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_ctime;
    id.born_sec = born.tv_sec;
    id.born_nsec = born.tv_nsec;
    return true;
}

bool SameMount(const NodeId& a, const NodeId& b) {
    // Kernels before 5.8 give no mount id: the device still tells another filesystem apart.
    if (a.has_mount_id && b.has_mount_id) return a.mount_id == b.mount_id;
    return a.device == b.device;
}

bool SameFile(const NodeId& listed, const NodeId& now) {
    return SameMount(listed, now) && listed.device == now.device && listed.inode == now.inode &&
           listed.born_sec == now.born_sec && listed.born_nsec == now.born_nsec;
}

TreeRemover::TreeRemover(int folder_fd, std::string folder_path, std::vector<std::string>& failures)
    : folder_fd_(folder_fd),
      folder_path_(std::move(folder_path)),
      failures_(failures),
      scratch_(kScratchSize) {
    if (!Identify(folder_fd_, "", AT_EMPTY_PATH, folder_id_)) folder_error_ = errno;
}

std::string TreeRemover::PathOf(std::string_view leaf) const {
    std::string path = folder_path_;
    for (const Frame& frame : frames_) path = JoinPath(path, frame.name);
    return leaf.empty() ? path : JoinPath(path, leaf);
}

void TreeRemover::Fail(std::string_view leaf, int error) {
    failures_.push_back(ErrnoText(error) + ": " + PathOf(leaf));
}

void TreeRemover::FailMounted(std::string_view leaf) {
    failures_.push_back("A filesystem is mounted at " + PathOf(leaf));
}

void TreeRemover::FailToRemove(int dir_fd, const char* name, int error) {
    NodeId id;
    if (error == EBUSY && Identify(dir_fd, name, AT_SYMLINK_NOFOLLOW, id) &&
        !SameMount(id, folder_id_)) {
        FailMounted(name);
    } else {
        Fail(name, error);
    }
}

void TreeRemover::OpenUp(Frame& frame) {
    if (frame.made_writable) return;
    frame.made_writable = true;
    struct stat st {};
    if (fstat(frame.fd.get(), &st) != 0) return;
    const mode_t mode = st.st_mode & 07777;
    // Only the owner's bits: what the folder grants others stays as it was.
    if ((mode | S_IRWXU) == mode || fchmod(frame.fd.get(), mode | S_IRWXU) != 0) return;
    frame.mode_changed = true;
    frame.original_mode = mode;
}

void TreeRemover::GiveBackMode(Frame& frame) {
    if (frame.mode_changed && frame.fd.valid()) (void)fchmod(frame.fd.get(), frame.original_mode);
    frame.mode_changed = false;
}

bool TreeRemover::UnlinkBelow(Frame& frame, const char* name, int flags) {
    NoteVolumeProgress();
    if (unlinkat(frame.fd.get(), name, flags) == 0) return true;
    const int error = errno;
    if ((error != EACCES && error != EPERM) || frame.made_writable) return false;
    // A read-only folder: its owner may make it writable again, and the folder goes anyway.
    OpenUp(frame);
    if (!frame.mode_changed) {
        errno = error;
        return false;
    }
    return unlinkat(frame.fd.get(), name, flags) == 0;
}

TreeRemover::Opened TreeRemover::OpenFrame(int parent_fd, const std::string& name,
                                           const NodeId* expected, Frame& frame) {
    const Opened opened = OpenFrameOnce(parent_fd, name, expected, frame);
    if (opened != Opened::kYes) {
        const int error = errno;
        GiveBackMode(frame);
        errno = error;
    }
    return opened;
}

TreeRemover::Opened TreeRemover::OpenFrameOnce(int parent_fd, const std::string& name,
                                               const NodeId* expected, Frame& frame) {
    int fd = openat(parent_fd, name.c_str(), kDirFlags);
    if (fd < 0 && errno == EACCES && !frames_.empty() && !frames_.back().made_writable) {
        // The folder above may be one its owner can read but not search (mode 600).
        OpenUp(frames_.back());
        if (frames_.back().mode_changed) fd = openat(parent_fd, name.c_str(), kDirFlags);
    }
    mode_t original_mode = 0;
    if (fd < 0 && errno == EACCES) {
        // A folder its owner cannot read or search. Its mode is changed by name, and a name
        // leads into whatever is mounted there: first make sure it is this mount's own folder.
        NodeId named;
        if (!Identify(parent_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, named)) return Opened::kFailed;
        if (!SameMount(named, folder_id_)) return Opened::kMountPoint;
        if (expected != nullptr && !SameFile(*expected, named)) return Opened::kNotListed;
        original_mode = named.mode & 07777;
        // Without following a symbolic link: if one took the folder's place, this is refused.
        if (fchmodat(parent_fd, name.c_str(), original_mode | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0) {
            fd = openat(parent_fd, name.c_str(), kDirFlags);
            if (fd < 0) {
                const int error = errno;
                (void)fchmodat(parent_fd, name.c_str(), original_mode, AT_SYMLINK_NOFOLLOW);
                errno = error;
                return Opened::kFailed;
            }
            frame.made_writable = true;
            frame.mode_changed = true;
            frame.original_mode = original_mode;
        } else {
            errno = EACCES;
        }
    }
    if (fd < 0) return Opened::kFailed;
    frame.fd.Reset(fd);
    frame.name = name;
    // The descriptor tells what was opened, whatever happened to the name meanwhile.
    if (!Identify(fd, "", AT_EMPTY_PATH, frame.id)) return Opened::kFailed;
    // Neither is the folder whose mode was changed: what the descriptor holds is left as it is.
    if (!SameMount(frame.id, folder_id_)) {
        frame.mode_changed = false;
        return Opened::kMountPoint;
    }
    // The same inode as just before (its times may have changed: its mode was, maybe).
    if (expected != nullptr &&
        (frame.id.device != expected->device || frame.id.inode != expected->inode)) {
        frame.mode_changed = false;
        return Opened::kNotListed;
    }
    return ReadListing(fd, scratch_, frame.listing) ? Opened::kYes : Opened::kFailed;
}

int TreeRemover::ParentFdOf(std::size_t index) {
    if (index == 0) return folder_fd_;
    Frame& parent = frames_[index - 1];
    if (parent.fd.valid()) return parent.fd.get();
    UniqueFd up(openat(frames_[index].fd.get(), "..", kDirFlags));
    NodeId id;
    if (!up.valid() || !Identify(up.get(), "", AT_EMPTY_PATH, id) || !SameMount(id, parent.id) ||
        id.device != parent.id.device || id.inode != parent.id.inode) {
        return -1;
    }
    parent.fd = std::move(up);
    return parent.fd.get();
}

bool TreeRemover::Remove(std::string_view name, const NodeId& listed) {
    frames_.clear();
    const std::string item(name);
    if (folder_error_ != 0) {
        Fail(item, folder_error_);
        return false;
    }
    // Looked at by name before anything is done to it: still the entry that was listed, and
    // not a mount point (whose removal the kernel refuses, but whose content is not ours).
    NodeId found;
    if (!Identify(folder_fd_, item.c_str(), AT_SYMLINK_NOFOLLOW, found)) {
        if (errno == ENOENT) return true;
        Fail(item, errno);
        return false;
    }
    if (!SameMount(found, folder_id_)) {
        FailMounted(item);
        return false;
    }
    if (!SameFile(listed, found)) return false;
    if (!S_ISDIR(found.mode)) {
        if (unlinkat(folder_fd_, item.c_str(), 0) == 0 || errno == ENOENT) return true;
        if (errno != EISDIR) {
            FailToRemove(folder_fd_, item.c_str(), errno);
            return false;
        }
    }

    Frame root;
    switch (OpenFrame(folder_fd_, item, &found, root)) {
        case Opened::kYes:
            break;
        case Opened::kMountPoint:
            FailMounted(item);
            return false;
        case Opened::kNotListed:
            return false;
        case Opened::kFailed:
            // Gone, or no longer the folder that was looked at: another's now, either way.
            if (errno == ENOENT) return true;
            if (errno == ENOTDIR || errno == ELOOP) return false;
            Fail(item, errno);
            return false;
    }
    frames_.push_back(std::move(root));

    bool removed = true;
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        if (top.next < top.listing.entries.size()) {
            const Listing::Entry& below = top.listing.entries[top.next++];
            const unsigned char entry_type = below.type;
            const char* entry = top.listing.NameOf(below);
            if (entry_type != DT_DIR) {
                if (UnlinkBelow(top, entry, 0) || errno == ENOENT) continue;
                if (errno != EISDIR) {
                    FailToRemove(top.fd.get(), entry, errno);
                    top.incomplete = true;
                    continue;
                }
            }
            Frame child;
            const Opened opened = OpenFrame(top.fd.get(), entry, nullptr, child);
            if (opened == Opened::kMountPoint) {
                FailMounted(entry);
                top.incomplete = true;
                continue;
            }
            if (opened != Opened::kYes) {
                int error = errno;
                if (error == ENOENT) continue;
                if (error == ENOTDIR || error == ELOOP) {
                    // It stopped being a folder since the listing: remove whatever it is now.
                    if (UnlinkBelow(top, entry, 0) || errno == ENOENT) continue;
                    error = errno;
                }
                FailToRemove(top.fd.get(), entry, error);
                top.incomplete = true;
                continue;
            }
            if (frames_.size() >= kMaxOpenFrames) {
                frames_[frames_.size() - kMaxOpenFrames].fd.Reset();
            }
            frames_.push_back(std::move(child));
            continue;
        }

        // Everything below the top folder is done: remove the folder itself from its parent.
        const int parent = ParentFdOf(frames_.size() - 1);
        if (parent < 0) {
            failures_.push_back("The folder changed while it was being removed: " +
                                PathOf(std::string_view()));
            for (Frame& frame : frames_) GiveBackMode(frame);
            frames_.clear();
            return false;
        }
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        bool gone = false;
        if (!done.incomplete) {
            if (frames_.empty()) {
                gone = unlinkat(parent, done.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
            } else {
                gone =
                    UnlinkBelow(frames_.back(), done.name.c_str(), AT_REMOVEDIR) || errno == ENOENT;
            }
            if (!gone) FailToRemove(parent, done.name.c_str(), errno);
        }
        if (!gone) {
            GiveBackMode(done);
            if (frames_.empty()) {
                removed = false;
            } else {
                frames_.back().incomplete = true;
            }
        }
    }
    return removed;
}

}  // namespace kelvary::trash
