#include "toolkit/folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "base/posix_io.h"

namespace kelvary {

namespace {

constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;
// The watch itself went: the folder was deleted or moved, its volume unmounted, or the kernel
// dropped the watch for any other reason.
constexpr std::uint32_t kGoneEvents = kSelfEvents | IN_UNMOUNT | IN_IGNORED;
// A mount table file is rewritten in place or replaced by a rename.
constexpr std::uint32_t kTableEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;
// IN_MASK_ADD: two paths of one folder (or a folder listed twice, or two missing folders with
// one ancestor) share a watch, and each adds what it needs instead of replacing the other's.
constexpr std::uint32_t kFolderFlags = IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD;

bool UnderProc(std::string_view path) {
    return path == "/proc" || path.starts_with("/proc/");
}

// Absolute or not, without "." and "..", and without a trailing slash, so parent_path walks up.
std::filesystem::path Normal(const std::string& path) {
    std::filesystem::path p = std::filesystem::path(path).lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

}  // namespace

void FolderWatch::Watch(const std::vector<std::string>& folders, const std::string& mount_table) {
    // Changes of the old set still waiting in the descriptors would be lost with its watches.
    pending_ = TakeChanges();
    // A folder in both sets keeps its kernel watch all along (adding a watched folder again
    // answers its watch): removing everything first would leave a moment in which a change there
    // is seen by nobody, and a burst that ends in that moment would never be counted again.
    const std::map<int, Watched> old = std::move(watched_);
    watched_.clear();
    mount_table_.Reset();
    problems_.clear();
    if (!notify_.valid()) {
        notify_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!notify_.valid()) {
            problems_.push_back(ErrnoFailure("cannot watch", "any folder", errno).reason);
        }
    }
    if (notify_.valid()) {
        for (const std::string& folder : folders) AddFolder(folder);
    }
    AddMountTable(mount_table);
    // Only now the watches the new set does not hold go; the IN_IGNORED each queues names a
    // watch no longer known.
    for (const auto& [wd, watched] : old) {
        if (!watched_.contains(wd)) (void)inotify_rm_watch(notify_.get(), wd);
    }
}

void FolderWatch::AddMountTable(const std::string& mount_table) {
    if (mount_table.empty()) return;
    if (!UnderProc(mount_table)) {
        if (notify_.valid()) AddMountTableFile(mount_table);
        return;
    }
    mount_table_.Reset(open(mount_table.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!mount_table_.valid()) {
        problems_.push_back(ErrnoFailure("cannot watch", mount_table, errno).reason);
        return;
    }
    ReadMountTable();
}

void FolderWatch::Stop() {
    RemoveAll();
    notify_.Reset();
    problems_.clear();
    pending_ = false;
    also_fd_ = -1;
}

void FolderWatch::AddFolder(const std::string& folder) {
    std::filesystem::path child = Normal(folder);
    int error = Add(child.string(), kEntryEvents | kSelfEvents, "", kEntryEvents);
    // Missing, or something other than a real folder there (a file, a symbolic link): the
    // nearest existing ancestor stands in, for the one name that leads to the folder.
    while (error == ENOENT || error == ENOTDIR) {
        std::filesystem::path parent = child.parent_path();
        if (parent.empty() || parent == child) break;
        error = Add(parent.string(), kEntryEvents | kSelfEvents, child.filename().string(),
                    kEntryEvents);
        child = std::move(parent);
    }
    if (error != 0) problems_.push_back(ErrnoFailure("cannot watch", folder, error).reason);
}

void FolderWatch::AddMountTableFile(const std::string& path) {
    const std::filesystem::path table = Normal(path);
    std::filesystem::path folder = table.parent_path();
    if (folder.empty()) folder = ".";
    const int error = Add(folder.string(), kTableEvents, table.filename().string(), kTableEvents);
    if (error != 0) problems_.push_back(ErrnoFailure("cannot watch", path, error).reason);
}

int FolderWatch::Add(const std::string& path, std::uint32_t mask, const std::string& name,
                     std::uint32_t counted) {
    // The mount table's folder is followed like any path; a trash folder never is.
    const std::uint32_t flags = mask == kTableEvents ? (IN_ONLYDIR | IN_MASK_ADD) : kFolderFlags;
    const int wd = inotify_add_watch(notify_.get(), path.c_str(), mask | flags);
    if (wd < 0) return errno;
    Watched& watched = watched_[wd];
    if (watched.path.empty()) watched.path = path;
    if (name.empty()) {
        watched.any_name |= counted;
    } else {
        watched.names[name] |= counted;
    }
    return 0;
}

void FolderWatch::RemoveAll() {
    // Forgotten first: the IN_IGNORED each removal queues then names a watch no longer known.
    const std::map<int, Watched> old = std::move(watched_);
    watched_.clear();
    for (const auto& [wd, watched] : old) (void)inotify_rm_watch(notify_.get(), wd);
    mount_table_.Reset();
}

bool FolderWatch::Counts(std::uint32_t mask, int wd, const std::string& name) {
    if ((mask & IN_Q_OVERFLOW) != 0) return true;  // events were lost: assume the worst
    auto it = watched_.find(wd);
    if (it == watched_.end()) return false;  // a watch of an earlier set
    if ((mask & kGoneEvents) != 0) {
        if ((mask & IN_IGNORED) != 0) watched_.erase(it);
        return true;
    }
    if ((mask & it->second.any_name) != 0) return true;
    auto named = it->second.names.find(name);
    return named != it->second.names.end() && (mask & named->second) != 0;
}

bool FolderWatch::TakeNotifyChanges() {
    if (!notify_.valid()) return false;
    bool changed = false;
    // Big enough for hundreds of events a read; the loop reads until nothing is left, so a
    // burst of thousands is one answer.
    alignas(inotify_event) std::array<char, std::size_t{64} * 1024> buffer;
    // The kernel queues some sixteen thousand events at most, a few reads' worth; the bound only
    // keeps a folder written without pause from holding the loop here. What is left keeps the
    // descriptor readable for the next look.
    for (int reads = 0; reads < 256; ++reads) {
        const ssize_t got = read(notify_.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::size_t at = 0;
        while (at + sizeof(inotify_event) <= static_cast<std::size_t>(got)) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            const std::string entry(name, strnlen(name, event.len));
            if (Counts(event.mask, event.wd, entry)) changed = true;
            at += sizeof event + event.len;
        }
    }
    return changed;
}

void FolderWatch::ReadMountTable() {
    if (!mount_table_.valid()) return;
    (void)lseek(mount_table_.get(), 0, SEEK_SET);
    std::array<char, std::size_t{16} * 1024> buffer;
    for (;;) {
        const ssize_t got = read(mount_table_.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
    }
}

void FolderWatch::MountTableSignalled() {
    ReadMountTable();
}

bool FolderWatch::TakeAlsoChange() {
    std::uint64_t count = 0;
    return also_fd_ >= 0 && read(also_fd_, &count, sizeof count) > 0;
}

bool FolderWatch::TakeChanges() {
    bool changed = pending_;
    pending_ = false;
    if (TakeAlsoChange()) changed = true;
    if (!notify_.valid() && !mount_table_.valid()) return changed;
    std::array<pollfd, 2> fds{pollfd{notify_.get(), POLLIN, 0},
                              pollfd{mount_table_.get(), POLLPRI, 0}};
    int ready = 0;
    do {
        ready = poll(fds.data(), fds.size(), 0);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return changed;
    if ((fds[0].revents & POLLIN) != 0 && TakeNotifyChanges()) changed = true;
    if ((fds[1].revents & (POLLPRI | POLLERR)) != 0) {
        MountTableSignalled();
        changed = true;
    }
    return changed;
}

std::vector<std::string> FolderWatch::WatchedFolders() const {
    std::vector<std::string> folders;
    for (const auto& [wd, watched] : watched_) folders.push_back(watched.path);
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

}  // namespace kelvary
