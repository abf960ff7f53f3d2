#pragma once
// Notices, without polling on a timer, that entries come and go in a set of folders and that the
// mount table changes, for both backends: each waits on the descriptors its own way (the Qt one
// with socket notifiers, the headless one by looking when its queue runs dry) and asks what
// changed. Nothing here posts events or blocks.
//
// The folders are watched with inotify, never following a symbolic link planted where a folder
// should be. A folder that does not exist (or is not a real folder) is watched through its
// nearest existing ancestor for the one name leading to it, so its creation is seen; the folder
// itself is watched only from the next Watch call on, which the owner makes after each change
// anyway (the set of folders worth watching follows the mount table). The mount table is either
// a file of the kernel's under /proc (its descriptor signals POLLPRI) or any other file, watched
// through its folder for being written or replaced.
//
// What cannot be watched (the inotify limits, an unreadable path) is skipped and named in
// problems(); the rest is watched all the same.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace kelvary {

class FolderWatch {
public:
    FolderWatch() = default;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Replaces what is watched; an empty mount_table watches no table. A change that happened
    // before the call and was not taken yet is still reported by the next TakeChanges.
    void Watch(const std::vector<std::string>& folders, const std::string& mount_table);
    // Also counts as a change: `fd` (the caller's, an eventfd; -1 for none) becoming readable. It
    // is read to clear it; it stays the caller's. Kept until replaced or Stop.
    void AlsoWatch(int fd) { also_fd_ = fd; }
    void Stop();

    // The inotify descriptor: readable when something may have changed; -1 when none.
    int NotifyFd() const { return notify_.get(); }
    // The kernel's mount table: POLLPRI (with POLLERR) when it changed; -1 when the table is
    // watched through inotify or not at all. Polling it clears the signal, so whoever polls it
    // and sees POLLPRI calls MountTableSignalled.
    int MountTableFd() const { return mount_table_.get(); }

    // Looks at both descriptors without waiting and reads all that is pending: true when
    // something watched changed since the last look. However many changes came, one answer.
    bool TakeChanges();
    // Reads all that is pending on the inotify descriptor only.
    bool TakeNotifyChanges();
    // The descriptor given to AlsoWatch, or -1; and reading it.
    int AlsoFd() const { return also_fd_; }
    bool TakeAlsoChange();
    // The caller's own poll saw the mount table's POLLPRI: re-arms the descriptor, as the
    // kernel requires, by reading it again from the start.
    void MountTableSignalled();

    // The folders inotify watches now, each once, sorted: the folders given, the ancestors
    // standing in for missing ones, and the folder of a mount table file.
    std::vector<std::string> WatchedFolders() const;
    // What could not be watched at the last Watch call, each with its path and cause.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    // What counts as a change for one inotify watch: entry events of any name (a watched
    // folder), of some names only (an ancestor, the mount table's folder); the watch going away
    // always counts.
    struct Watched {
        std::string path;
        std::uint32_t any_name = 0;
        std::map<std::string, std::uint32_t, std::less<>> names;
    };

    void AddFolder(const std::string& folder);
    void AddMountTableFile(const std::string& path);
    // The kernel's table through its descriptor, any other file through its folder.
    void AddMountTable(const std::string& mount_table);
    // errno of a failed inotify_add_watch, or 0.
    int Add(const std::string& path, std::uint32_t mask, const std::string& name,
            std::uint32_t counted);
    void RemoveAll();
    bool Counts(std::uint32_t mask, int wd, const std::string& name);
    void ReadMountTable();

    UniqueFd notify_;
    UniqueFd mount_table_;
    std::map<int, Watched> watched_;
    std::vector<std::string> problems_;
    bool pending_ = false;
    int also_fd_ = -1;
};

}  // namespace kelvary
