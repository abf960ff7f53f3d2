#include "trash_engine/trash_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "base/posix_io.h"
#include "trash_engine/dir_reader.h"
#include "trash_engine/empty_steps.h"
#include "trash_engine/path_text.h"
#include "trash_engine/trash_dirs.h"
#include "trash_engine/trash_info.h"
#include "trash_engine/tree_remover.h"
#include "trash_engine/volume_child.h"

namespace kelvary::trash {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Large reads: a trash of a hundred thousand items is read in a few dozen system calls.
constexpr std::size_t kListingBuffer = std::size_t{256} * 1024;
// A .trashinfo without its item that is younger than this may be a put under way.
constexpr std::time_t kPutUnderWay = 60;

// Only a regular file is read: on a volume anyone can write, a FIFO under this name would keep
// the open (and a read) waiting for a writer for ever, and a device could answer anything.
std::optional<TrashInfo> ReadInfo(int info_fd, const std::string& info_name) {
    NoteVolumeProgress();
    const UniqueFd fd(openat(info_fd, info_name.c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string text;
    std::array<char, 4096> chunk{};
    // One byte past the limit is enough to tell a file that is too long.
    while (text.size() <= kMaxTrashInfoSize) {
        const ssize_t n = read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return ParseTrashInfo(text);
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A folder of a trash read in full, and what each of its entries was when it was read: before an
// entry is removed it must still be that file, not one another program put under its name since.
struct TrashFolder {
    Listing listing;
    std::vector<NodeId> listed;  // of each entry of the listing
};

// Entries gone by the time they are looked at are left out; one that cannot be looked at is
// named in `failures` and left out as well (it is not touched, and neither is its .trashinfo).
void ReadTrashFolder(int fd, const std::string& path, std::vector<char>& buffer,
                     TrashFolder& folder, std::vector<std::string>& unread,
                     std::vector<std::string>& failures) {
    if (!ReadListing(fd, buffer, folder.listing)) {
        failures.push_back("Cannot read " + path + ": " + ErrnoText(errno));
    }
    std::vector<Listing::Entry> present;
    present.reserve(folder.listing.entries.size());
    folder.listed.reserve(folder.listing.entries.size());
    for (const Listing::Entry& entry : folder.listing.entries) {
        const char* name = folder.listing.NameOf(entry);
        NodeId id;
        if (!Identify(fd, name, AT_SYMLINK_NOFOLLOW, id)) {
            if (errno != ENOENT) {
                failures.push_back(ErrnoText(errno) + ": " + JoinPath(path, name));
                unread.emplace_back(name);
            }
            continue;
        }
        present.push_back(entry);
        folder.listed.push_back(id);
    }
    folder.listing.entries = std::move(present);
}

// Removes the .trashinfo files listed in `infos`: those of the items that went and those of items
// that are not there at all, keeping those of the items in `stayed`. What belongs to a put made
// since the listing stays too: a file another program has put under the name since, one whose
// item is there again, and one without an item that is younger than kPutUnderWay — a put claims
// its .trashinfo first and moves its item in after. A record's age is its file's own (birth time,
// else change time), which no program sets: the modification time and DeletionDate= are whatever
// the program that wrote it, or the clock of another machine, made them.
void RemoveInfos(const TrashDir& trash, const Listing& items, const TrashFolder& infos,
                 const std::unordered_set<std::string_view>& stayed, std::time_t now,
                 std::vector<std::string>& failures) {
    if (!trash.info.valid()) return;
    std::unordered_set<std::string_view> listed;
    listed.reserve(items.entries.size());
    for (const Listing::Entry& entry : items.entries) listed.insert(items.NameOf(entry));

    for (std::size_t i = 0; i < infos.listing.entries.size(); ++i) {
        const char* info_name = infos.listing.NameOf(infos.listing.entries[i]);
        const std::string_view name = info_name;
        if (!EndsWith(name, kInfoSuffix)) continue;
        const std::string item(name.substr(0, name.size() - kInfoSuffix.size()));
        if (stayed.count(item) != 0) continue;
        NodeId now_there;
        if (!Identify(trash.info.get(), info_name, AT_SYMLINK_NOFOLLOW, now_there) ||
            !SameFile(infos.listed[i], now_there)) {
            continue;
        }
        struct stat present {};
        if (trash.files.valid() &&
            fstatat(trash.files.get(), item.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0) {
            continue;
        }
        if (listed.count(item) == 0 && now_there.born_sec > now - kPutUnderWay) continue;
        if (unlinkat(trash.info.get(), info_name, 0) != 0 && errno != ENOENT) {
            failures.push_back(ErrnoText(errno) + ": " +
                               JoinPath(JoinPath(trash.path, "info"), std::string(name)));
        }
    }
}

// The items of every trash of `trashes` are counted into `total`. An unreadable trash on some
// volume is passed over; the home trash must answer.
Status CountTrashes(const std::vector<TrashDir>& trashes, std::uint64_t& total) {
    std::vector<char> buffer(kListingBuffer);
    for (const TrashDir& trash : trashes) {
        if (!trash.files.valid()) continue;
        const std::int64_t n = CountEntries(trash.files.get(), buffer);
        if (n < 0) {
            if (!trash.topdir.empty()) continue;
            return Failure{"Cannot read " + JoinPath(trash.path, "files") + ": " +
                           ErrnoText(errno)};
        }
        total += static_cast<std::uint64_t>(n);
    }
    return {};
}

Status ListTrashes(const std::vector<TrashDir>& trashes, std::vector<TrashItem>& items) {
    std::vector<char> buffer(kListingBuffer);
    for (const TrashDir& trash : trashes) {
        if (!trash.files.valid()) continue;
        // A relative path is relative to the folder that holds the trash folder: the volume's
        // top folder, or for the home trash the data folder ($XDG_DATA_HOME).
        const std::string base = trash.topdir.empty() ? ParentPart(trash.path) : trash.topdir;
        DirReader reader(trash.files.get(), buffer);
        DirEntry entry;
        while (reader.Next(entry)) {
            TrashItem item;
            item.trash = trash.path;
            item.name = std::string(entry.name);
            item.identified =
                Identify(trash.files.get(), item.name.c_str(), AT_SYMLINK_NOFOLLOW, item.listed);
            if (trash.info.valid()) {
                if (std::optional<TrashInfo> info =
                        ReadInfo(trash.info.get(), item.name + std::string(kInfoSuffix))) {
                    item.has_info = true;
                    item.deletion_date = std::move(info->deletion_date);
                    item.original_path = !info->path.empty() && info->path.front() == '/'
                                             ? std::move(info->path)
                                             : JoinPath(base, info->path);
                }
            }
            items.push_back(std::move(item));
        }
        if (reader.error() != 0 && trash.topdir.empty()) {
            return Failure{"Cannot read " + JoinPath(trash.path, "files") + ": " +
                           ErrnoText(reader.error())};
        }
    }
    return {};
}

void EmptyTrashList(const TrashEnvironment& env, const std::vector<TrashDir>& trashes,
                    const EmptyPause& pause, const EmptyStop& stop, EmptyResult& result) {
    std::vector<char> buffer(kListingBuffer);
    for (const TrashDir& trash : trashes) {
        if (result.stopped || (stop && stop())) {
            result.stopped = true;
            return;
        }
        // Both folders are read before anything goes, so a .trashinfo claimed after this moment
        // is never looked at. Then every item, then the .trashinfo files: an item's info never
        // goes before it.
        const std::string files_path = JoinPath(trash.path, "files");
        TrashFolder items;
        TrashFolder infos;
        std::vector<std::string> unread;  // items that could not be looked at stay
        if (trash.files.valid()) {
            ReadTrashFolder(trash.files.get(), files_path, buffer, items, unread, result.failures);
        }
        if (trash.info.valid()) {
            std::vector<std::string> unread_infos;
            ReadTrashFolder(trash.info.get(), JoinPath(trash.path, "info"), buffer, infos,
                            unread_infos, result.failures);
        }
        if (pause) pause(EmptyStep::kListed, trash.path);
        std::unordered_set<std::string_view> stayed(unread.begin(), unread.end());
        if (trash.files.valid()) {
            TreeRemover remover(trash.files.get(), files_path, result.failures);
            for (std::size_t i = 0; i < items.listing.entries.size(); ++i) {
                const char* name = items.listing.NameOf(items.listing.entries[i]);
                // What is not tried keeps its .trashinfo; what went loses its own below.
                if (!result.stopped && stop && stop()) result.stopped = true;
                if (!result.stopped && remover.Remove(name, items.listed[i])) {
                    ++result.removed;
                } else {
                    stayed.insert(name);
                }
            }
        }
        if (pause) pause(EmptyStep::kItemsRemoved, trash.path);
        RemoveInfos(trash, items.listing, infos, stayed, env.Now(), result.failures);
        if (unlinkat(trash.dir.get(), "directorysizes", 0) != 0 && errno != ENOENT) {
            result.failures.push_back(ErrnoText(errno) + ": " +
                                      JoinPath(trash.path, "directorysizes"));
        }
    }
}

void AddNodeId(RecordWriter& record, const NodeId& id) {
    record.Add(std::uint64_t{id.has_mount_id});
    record.Add(id.mount_id);
    record.Add(static_cast<std::uint64_t>(id.device));
    record.Add(static_cast<std::uint64_t>(id.inode));
    record.Add(static_cast<std::uint64_t>(id.mode));
    record.Add(static_cast<std::uint64_t>(id.born_sec));
    record.Add(static_cast<std::uint64_t>(id.born_nsec));
}

bool NextNodeId(RecordReader& record, NodeId& id) {
    std::uint64_t fields[7] = {};
    for (std::uint64_t& field : fields) {
        if (!record.Next(field)) return false;
    }
    id.has_mount_id = fields[0] != 0;
    id.mount_id = fields[1];
    id.device = static_cast<dev_t>(fields[2]);
    id.inode = static_cast<ino_t>(fields[3]);
    id.mode = static_cast<mode_t>(fields[4]);
    id.born_sec = static_cast<std::int64_t>(fields[5]);
    id.born_nsec = static_cast<std::uint32_t>(fields[6]);
    return true;
}

}  // namespace

Result<std::uint64_t> TrashEngine::Count() const {
    FoundTrashes found = FindTrashes(env_);
    if (!found.home_failure.empty()) return Failure{found.home_failure};
    std::uint64_t total = 0;
    KELVARY_TRY(CountTrashes(found.here, total));
    const TrashEnvironment& env = env_;
    const auto count_volume = [&env](const FarVolume& volume) {
        std::string failure;
        const std::vector<TrashDir> trashes = TrashesOnFarVolume(env, volume, &failure);
        std::uint64_t n = 0;
        if (failure.empty()) {
            if (Status counted = CountTrashes(trashes, n); !counted) failure = counted.reason();
        }
        RecordWriter answer;
        answer.Add(failure);
        answer.Add(n);
        return std::move(answer.bytes());
    };
    std::vector<std::optional<std::string>> answers;
    if (env.count_far_in_background && env.volumes) {
        for (const FarVolume& volume : found.far) {
            answers.push_back(env.volumes->Background(
                {volume.mount_point, [count_volume, volume] { return count_volume(volume); }},
                volume.holds_home_trash ? "count with the home trash" : "count"));
        }
    } else {
        answers = WorkOnFarVolumes(env, found.far, count_volume, nullptr);
    }
    for (const std::optional<std::string>& answer : answers) {
        if (!answer) continue;
        RecordReader record(*answer);
        std::string failure;
        std::uint64_t n = 0;
        if (!record.Next(failure) || !record.Next(n)) continue;
        if (!failure.empty()) return Failure{failure};
        total += n;
    }
    return total;
}

int TrashEngine::FarCountsChangedFd() const {
    return env_.count_far_in_background && env_.volumes ? env_.volumes->ChangeFd() : -1;
}

std::vector<std::string> TrashEngine::FoldersToWatch() const {
    // Only what lies on plain local disks: a watch is set by path and would wait on a volume
    // that does not answer, and the kernel tells nothing of changes made by another machine.
    std::set<std::string> folders;
    const FoundTrashes found = FindTrashes(env_);
    const bool home_far = std::any_of(found.far.begin(), found.far.end(),
                                      [](const FarVolume& v) { return v.holds_home_trash; });
    if (!home_far) folders.insert(JoinPath(env_.HomeTrashPath(), "files"));
    for (const TrashDir& trash : found.here) folders.insert(JoinPath(trash.path, "files"));
    // Where the first item trashed on a volume would make its trash.
    const std::string own_trash = ".Trash-" + std::to_string(env_.uid);
    for (const MountEntry& mount : ReadMountTable(env_.mountinfo)) {
        if (!CanHoldTrash(mount) || !IsPlainLocalDisk(mount)) continue;
        folders.insert(JoinPath(JoinPath(mount.mount_point, own_trash), "files"));
    }
    return {folders.begin(), folders.end()};
}

Result<std::vector<TrashItem>> TrashEngine::List() const {
    FoundTrashes found = FindTrashes(env_);
    if (!found.home_failure.empty()) return Failure{found.home_failure};
    std::vector<TrashItem> items;
    KELVARY_TRY(ListTrashes(found.here, items));
    const TrashEnvironment& env = env_;
    const auto answers = WorkOnFarVolumes(
        env, found.far,
        [&env](const FarVolume& volume) {
            std::string failure;
            const std::vector<TrashDir> trashes = TrashesOnFarVolume(env, volume, &failure);
            std::vector<TrashItem> found_items;
            if (failure.empty()) {
                if (Status listed = ListTrashes(trashes, found_items); !listed) {
                    failure = listed.reason();
                }
            }
            RecordWriter answer;
            answer.Add(failure);
            answer.Add(static_cast<std::uint64_t>(found_items.size()));
            for (const TrashItem& item : found_items) {
                answer.Add(item.trash);
                answer.Add(item.name);
                answer.Add(item.original_path);
                answer.Add(item.deletion_date);
                answer.Add(std::uint64_t{item.has_info});
                answer.Add(std::uint64_t{item.identified});
                AddNodeId(answer, item.listed);
            }
            return std::move(answer.bytes());
        },
        nullptr);
    for (const std::optional<std::string>& answer : answers) {
        if (!answer) continue;
        RecordReader record(*answer);
        std::string failure;
        std::uint64_t n = 0;
        if (!record.Next(failure) || !record.Next(n)) continue;
        if (!failure.empty()) return Failure{failure};
        for (std::uint64_t i = 0; i < n; ++i) {
            TrashItem item;
            std::uint64_t has_info = 0;
            std::uint64_t identified = 0;
            if (!record.Next(item.trash) || !record.Next(item.name) ||
                !record.Next(item.original_path) || !record.Next(item.deletion_date) ||
                !record.Next(has_info) || !record.Next(identified) ||
                !NextNodeId(record, item.listed)) {
                break;
            }
            item.has_info = has_info != 0;
            item.identified = identified != 0;
            items.push_back(std::move(item));
        }
    }
    return items;
}

EmptyResult TrashEngine::Empty(const EmptyStop& stop) const {
    return EmptyTrashes(env_, {}, stop);
}

EmptyResult EmptyTrashes(const TrashEnvironment& env, const EmptyPause& pause,
                         const EmptyStop& stop) {
    EmptyResult result;
    FoundTrashes found = FindTrashes(env);
    EmptyTrashList(env, found.here, pause, stop, result);
    // The child of a far volume cannot hear the stop (it has its own copy of the program's
    // memory), so once stopped no such volume is begun.
    if (!result.stopped && stop && stop()) result.stopped = true;
    if (result.stopped) found.far.clear();
    std::vector<std::string> unanswered;
    const auto answers = WorkOnFarVolumes(
        env, found.far,
        [&env, &pause](const FarVolume& volume) {
            std::string failure;
            const std::vector<TrashDir> trashes = TrashesOnFarVolume(env, volume, &failure);
            EmptyResult emptied;
            EmptyTrashList(env, trashes, pause, {}, emptied);
            if (!failure.empty()) emptied.failures.push_back(failure);
            RecordWriter answer;
            answer.Add(emptied.removed);
            answer.Add(static_cast<std::uint64_t>(emptied.failures.size()));
            for (const std::string& text : emptied.failures) answer.Add(text);
            return std::move(answer.bytes());
        },
        &unanswered);
    for (const std::optional<std::string>& answer : answers) {
        if (!answer) continue;
        RecordReader record(*answer);
        std::uint64_t removed = 0;
        std::uint64_t n = 0;
        if (!record.Next(removed) || !record.Next(n)) continue;
        result.removed += removed;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::string text;
            if (!record.Next(text)) break;
            result.failures.push_back(std::move(text));
        }
    }
    if (!found.home_failure.empty()) result.failures.push_back(found.home_failure);
    for (const std::string& mount_point : unanswered) {
        result.failures.push_back("The volume at " + mount_point + " did not answer in time");
    }
    return result;
}

Status OpenTrash(const TrashEnvironment& env, const Launcher& launch) {
    if (launch("gio", {"open", "trash:///"})) return {};
    if (launch("xdg-open", {"trash:///"})) return {};
    // Without a file manager that knows trash:///, the folder itself is the next best thing.
    Result<std::optional<TrashDir>> home = OpenHomeTrash(env, true);
    if (!home) return Failure{"Cannot open the Trash: " + home.reason()};
    const Status shown = launch("xdg-open", {JoinPath(env.HomeTrashPath(), "files")});
    if (!shown) return Failure{"Cannot open the Trash: " + shown.reason()};
    return {};
}

}  // namespace kelvary::trash
