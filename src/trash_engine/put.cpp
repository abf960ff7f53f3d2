// Moving items to the Trash. The .trashinfo is claimed with O_EXCL and written in full before the
// item moves; the move never replaces anything, and a move that fails takes its .trashinfo back.
// An item is never copied and never deleted here: without a usable trash it stays where it is.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/posix_io.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "trash_engine/mounts.h"
#include "trash_engine/path_text.h"
#include "trash_engine/trash_dirs.h"
#include "trash_engine/trash_engine.h"
#include "trash_engine/trash_info.h"
#include "trash_engine/volume_child.h"

namespace kelvary::trash {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Room for the name in files/ once ".trashinfo" is added for its info file.
constexpr std::size_t kMaxTrashName = NAME_MAX - kInfoSuffix.size();
constexpr unsigned kMaxAttempts = 100000;

std::string Resolved(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The real path of the longest part of `path` that exists, with the rest added as text: the
// home trash may not exist yet.
std::string ResolvedAsFarAsItExists(const std::string& path) {
    std::string existing = path;
    std::string rest;
    for (;;) {
        char* resolved = realpath(existing.c_str(), nullptr);
        if (resolved != nullptr) {
            std::string out(resolved);
            std::free(resolved);
            return rest.empty() ? out : JoinPath(out, rest);
        }
        if (existing == "/") return path;
        const std::string name = NamePart(existing);
        rest = rest.empty() ? name : JoinPath(name, rest);
        existing = ParentPart(existing);
    }
}

bool IsTopdirTrashName(std::string_view name) {
    if (name == ".Trash") return true;
    constexpr std::string_view kPrefix = ".Trash-";
    if (name.substr(0, kPrefix.size()) != kPrefix || name.size() == kPrefix.size()) return false;
    for (const char c : name.substr(kPrefix.size())) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Cuts `text` to at most `limit` bytes: text without splitting a character, a name that is not
// UTF-8 at the byte (stepping back over what looks like a character's tail could leave nothing).
std::string CutName(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    if (utf8::IsValid(text)) {
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    text.resize(cut);
    return text;
}

// "name", then "name.2.ext", "name.3.ext", ... (the number before the extension), each short
// enough for its info file's name.
std::string TrashName(const std::string& name, unsigned attempt) {
    std::string stem = name;
    std::string extension;
    std::string number;
    if (attempt > 1) {
        number = "." + std::to_string(attempt);
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0 && name.size() - dot <= 32) {
            stem = name.substr(0, dot);
            extension = name.substr(dot);
        }
    }
    return CutName(stem, kMaxTrashName - number.size() - extension.size()) + number + extension;
}

// Moves without ever replacing what is already there.
int RenameNoReplace(int from_fd, const char* from, int to_fd, const char* to) {
    if (renameat2(from_fd, from, to_fd, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // A filesystem without the no-replace flag: the claimed .trashinfo already reserves the
    // name among well-behaved programs, and an item already there is left alone.
    struct stat st {};
    if (fstatat(to_fd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(from_fd, from, to_fd, to);
}

// The first mount of the table strictly below `resolved_folder`: moving the folder would carry a
// filesystem of someone else's into the Trash, where emptying would walk into it.
const MountEntry* MountBelow(const std::vector<MountEntry>& table,
                             const std::string& resolved_folder) {
    for (const MountEntry& entry : table) {
        const std::optional<std::string> inside = RelativeTo(entry.mount_point, resolved_folder);
        if (inside && !inside->empty()) return &entry;
    }
    return nullptr;
}

// fdatasync or fsync calls in flight at the same time share one journal commit and one flush of
// the disk's cache; one after another, each pays for its own (milliseconds apiece), so a put of a
// thousand files would take seconds. Sixteen at a time merge well enough (tens of milliseconds
// for a thousand).
constexpr std::size_t kFlushesInFlight = 16;

struct Flush {
    int folder_fd = -1;
    std::string name;  // a file of the folder to fdatasync; empty: fsync the folder itself
};

void RunFlush(const Flush& flush) {
    if (flush.name.empty()) {
        (void)fsync(flush.folder_fd);
        return;
    }
    // Opened again by name: a call of thousands of items cannot keep a descriptor for each.
    const UniqueFd fd(openat(flush.folder_fd, flush.name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.valid()) (void)fdatasync(fd.get());
}

// Failures are not reported: the items have moved by then, and a disk that cannot flush will
// say so to the next writer as well.
void RunFlushesTogether(const std::vector<Flush>& flushes) {
    std::atomic<std::size_t> next{0};
    const auto work = [&flushes, &next] {
        for (std::size_t i = next++; i < flushes.size(); i = next++) RunFlush(flushes[i]);
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(flushes.size(), kFlushesInFlight);
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: this one does the rest
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

std::string MoveFailure(int error, const std::string& shown) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "Permission denied: " + shown;
        case EBUSY:
            return "Cannot move a mount point to the Trash: " + shown;
        default:
            return ErrnoText(error) + ": " + shown;
    }
}

// One call's worth of putting: what every item of the call shares is worked out once.
class PutBatch {
public:
    explicit PutBatch(const TrashEnvironment& env) : env_(env) {
        char* cwd = getcwd(nullptr, 0);
        if (cwd != nullptr) {
            cwd_ = cwd;
            std::free(cwd);
        } else {
            cwd_ = "/";
        }
        table_ = ReadMountTable(env.mountinfo);
        home_ = Resolved(env.home);
        home_trash_ = ResolvedAsFarAsItExists(env.HomeTrashPath());
        home_volume_ = CoveringMount(table_, home_trash_);
        self_ = geteuid();
    }
    PutBatch(const PutBatch&) = delete;
    PutBatch& operator=(const PutBatch&) = delete;

    ~PutBatch() { MakeDurable(); }

    Result<std::string> PutOne(const std::string& shown);

private:
    struct Parent {
        std::string path;
        std::string resolved;
        UniqueFd fd;
        struct stat st {};
        int access_error = 0;
    };

    // Puts on disk what this call wrote and only that, once for the whole call: the data of its
    // info files and the new entries of files/ and info/ of each trash it used. Other programs'
    // unwritten data on the same filesystem is not waited for (no syncfs).
    void MakeDurable();
    Status UseParent(const std::string& path, const std::string& shown);
    Result<TrashDir*> HomeTrash();
    Result<TrashDir*> TopdirTrash(const std::string& topdir);
    Result<std::string> MoveInto(TrashDir& trash, const std::string& name,
                                 const std::string& recorded_path, const std::string& shown,
                                 bool& across_filesystems);

    const TrashEnvironment& env_;
    std::string cwd_;
    std::vector<MountEntry> table_;
    std::string home_;
    std::string home_trash_;
    const MountEntry* home_volume_ = nullptr;
    uid_t self_ = 0;  // who moves: permissions are this process's, whichever trash it is
    Parent parent_;
    std::unique_ptr<TrashDir> home_trash_dir_;
    std::map<std::string, std::unique_ptr<TrashDir>> topdir_trashes_;
    std::map<std::string, std::string> topdir_failures_;
    // The info files written into each trash, in the order of the call.
    std::map<const TrashDir*, std::vector<std::string>> written_;
};

void PutBatch::MakeDurable() {
    std::vector<Flush> flushes;
    for (const auto& [trash, names] : written_) {
        for (const std::string& name : names) flushes.push_back({trash->info.get(), name});
        flushes.push_back({trash->info.get(), {}});
        flushes.push_back({trash->files.get(), {}});
    }
    RunFlushesTogether(flushes);
    written_.clear();
}

Status PutBatch::UseParent(const std::string& path, const std::string& shown) {
    if (parent_.fd.valid() && parent_.path == path) return {};
    parent_.fd.Reset(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent_.fd.valid()) {
        parent_.path.clear();
        return Failure{ErrnoText(errno) + ": " + shown};
    }
    if (fstat(parent_.fd.get(), &parent_.st) != 0) {
        const int error = errno;
        parent_.fd.Reset();
        return Failure{ErrnoText(error) + ": " + shown};
    }
    parent_.path = path;
    parent_.resolved = Resolved(path);
    parent_.access_error = 0;
    if (faccessat(AT_FDCWD, parent_.resolved.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        parent_.access_error = errno;
    }
    return {};
}

Result<TrashDir*> PutBatch::HomeTrash() {
    if (!home_trash_dir_) {
        Result<std::optional<TrashDir>> home = OpenHomeTrash(env_, true);
        if (!home) return home.failure();
        home_trash_dir_ = std::make_unique<TrashDir>(std::move(*home.value()));
    }
    return home_trash_dir_.get();
}

Result<TrashDir*> PutBatch::TopdirTrash(const std::string& topdir) {
    if (auto found = topdir_trashes_.find(topdir); found != topdir_trashes_.end()) {
        return found->second.get();
    }
    if (auto failed = topdir_failures_.find(topdir); failed != topdir_failures_.end()) {
        return Failure{failed->second};
    }
    Result<TrashDir> trash = OpenTopdirTrashForPut(topdir, env_.uid);
    if (!trash) {
        topdir_failures_[topdir] = trash.reason();
        return trash.failure();
    }
    auto& slot = topdir_trashes_[topdir];
    slot = std::make_unique<TrashDir>(std::move(trash.value()));
    return slot.get();
}

Result<std::string> PutBatch::MoveInto(TrashDir& trash, const std::string& name,
                                       const std::string& recorded_path, const std::string& shown,
                                       bool& across_filesystems) {
    const std::string info_text = TrashInfoText(recorded_path, FormatDeletionDate(env_.Now()));
    for (unsigned attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::string candidate = TrashName(name, attempt);
        const std::string info_name = candidate + std::string(kInfoSuffix);
        const int fd = openat(trash.info.get(), info_name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Failure{"Cannot write to the Trash " + trash.path + ": " + ErrnoText(errno) +
                           " (" + shown + " was not moved)"};
        }
        const int write_error = WriteAll(fd, info_text);
        const bool written = write_error == 0;
        // Starts writing the record now, so the flush at the end of the call finds it done.
        if (written) (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        const bool closed = close(fd) == 0;
        if (!written || !closed) {
            (void)unlinkat(trash.info.get(), info_name.c_str(), 0);
            return Failure{"Cannot write to the Trash " + trash.path + ": " +
                           ErrnoText(written ? errno : write_error) + " (" + shown +
                           " was not moved)"};
        }
        if (RenameNoReplace(parent_.fd.get(), name.c_str(), trash.files.get(), candidate.c_str()) ==
            0) {
            written_[&trash].push_back(info_name);
            return JoinPath(JoinPath(trash.path, "files"), candidate);
        }
        const int error = errno;
        (void)unlinkat(trash.info.get(), info_name.c_str(), 0);
        if (error == EEXIST) continue;
        across_filesystems = error == EXDEV;
        return Failure{MoveFailure(error, shown)};
    }
    return Failure{"Too many items named like " + shown + " in the Trash " + trash.path};
}

Result<std::string> PutBatch::PutOne(const std::string& shown) {
    NoteVolumeProgress();
    if (shown.empty()) return Failure{"No such file or directory: " + shown};
    const std::string absolute = NormalizeLexically(shown, cwd_);
    if (absolute == "/") return Failure{"Cannot move the root folder to the Trash: " + shown};
    const std::string name = NamePart(absolute);
    KELVARY_TRY(UseParent(ParentPart(absolute), shown));

    // The item itself, never what a symbolic link points to.
    struct stat st {};
    if (fstatat(parent_.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Failure{ErrnoText(errno) + ": " + shown};
    }

    const std::string resolved = JoinPath(parent_.resolved, name);
    if (resolved == home_) return Failure{"Cannot move the home folder to the Trash: " + shown};
    if (resolved == home_trash_) return Failure{"Cannot move the Trash to the Trash: " + shown};
    if (IsSameOrBelow(resolved, home_trash_)) {
        return Failure{"Cannot move an item that is in the Trash: " + shown};
    }
    if (IsSameOrBelow(home_trash_, resolved)) {
        return Failure{"Cannot move a folder that holds the Trash: " + shown};
    }
    const MountEntry* volume = CoveringMount(table_, resolved);
    if (volume != nullptr) {
        if (volume->mount_point == resolved) {
            return Failure{"Cannot move a mount point to the Trash: " + shown};
        }
        const std::optional<std::string> inside = RelativeTo(resolved, volume->mount_point);
        const std::string first = inside ? inside->substr(0, inside->find('/')) : std::string();
        if (IsTopdirTrashName(first)) {
            return Failure{(first == *inside ? "Cannot move the Trash to the Trash: "
                                             : "Cannot move an item that is in the Trash: ") +
                           shown};
        }
    }
    if (S_ISDIR(st.st_mode)) {
        if (const MountEntry* below = MountBelow(table_, resolved); below != nullptr) {
            return Failure{
                "Cannot move a folder with a filesystem mounted below it to the Trash: " + shown +
                " (a filesystem is mounted at " + below->mount_point + ")"};
        }
    }

    // What the move itself would refuse, found before anything is written.
    if (parent_.access_error != 0) return Failure{MoveFailure(parent_.access_error, shown)};
    if ((parent_.st.st_mode & S_ISVTX) != 0 && self_ != 0 && st.st_uid != self_ &&
        parent_.st.st_uid != self_) {
        return Failure{"Permission denied: " + shown};
    }
    // A folder that moves to another parent needs to be writable itself (its ".." changes).
    if (S_ISDIR(st.st_mode) && faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) != 0) {
        return Failure{MoveFailure(errno, shown)};
    }

    // Two paths that no mount covers (an unreadable mount table) count as one volume.
    const auto device_of = [](const MountEntry* entry) {
        return entry != nullptr ? std::optional<dev_t>(entry->device) : std::nullopt;
    };
    const bool home_volume = device_of(volume) == device_of(home_volume_);
    const bool own_topdir =
        volume != nullptr && CanHoldTrash(*volume) &&
        (home_volume_ == nullptr || volume->mount_point != home_volume_->mount_point);
    if (home_volume) {
        Result<TrashDir*> home = HomeTrash();
        if (!home) return Failure{"Cannot use the Trash for " + shown + " (" + home.reason() + ")"};
        bool across = false;
        Result<std::string> moved = MoveInto(*home.value(), name, absolute, shown, across);
        // A second mount of the home filesystem (a bind mount) cannot move into the home trash;
        // its own top folder can hold a trash instead.
        if (moved || !across) return moved;
        if (!own_topdir) return Failure{"No trash on the volume of " + shown};
    } else if (volume == nullptr || !CanHoldTrash(*volume)) {
        return Failure{"No trash on the volume of " + shown};
    }

    Result<TrashDir*> topdir = TopdirTrash(volume->mount_point);
    if (!topdir) {
        return Failure{"No trash on the volume of " + shown + " (" + topdir.reason() + ")"};
    }
    bool across = false;
    Result<std::string> moved =
        MoveInto(*topdir.value(), name,
                 RelativeTo(resolved, volume->mount_point).value_or(resolved), shown, across);
    if (!moved && across) return Failure{"No trash on the volume of " + shown};
    return moved;
}

// The first volume that may not answer met on the way to `absolute`: a folder of it, or of a
// symbolic link's target on the way, lies on one. Only plain local disks are looked at; the
// item itself is not followed (a link goes to the Trash as itself). Nothing when the way is
// clear, or when it ends at something missing (PutOne tells what).
std::optional<std::string> FarVolumeOnTheWay(const std::vector<MountEntry>& table,
                                             const std::string& absolute) {
    const auto far_mount = [&table](const std::string& path) -> std::optional<std::string> {
        if (!MayNotAnswer(table, path)) return std::nullopt;
        return CoveringMount(table, path)->mount_point;
    };
    if (std::optional<std::string> far = far_mount(absolute)) return far;
    std::vector<std::string> pending;  // components still to go, the next one last
    const auto push_components = [&pending](std::string_view path) {
        PushComponents(path, pending);
    };
    push_components(absolute);
    std::string at = "/";
    int links = 0;
    while (pending.size() > 1) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") continue;
        const std::string next = part == ".." ? ParentPart(at) : JoinPath(at, part);
        if (std::optional<std::string> far = far_mount(next)) return far;
        struct stat st {};
        if (lstat(next.c_str(), &st) != 0) return std::nullopt;
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        // As the kernel's own limit on links followed in one look-up.
        if (++links > 40) return std::nullopt;
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlink(next.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        if (!target.empty() && target.front() == '/') at = "/";
        push_components(target);
    }
    if (!pending.empty() && pending.back() != "." && pending.back() != "..") {
        return far_mount(JoinPath(at, pending.back()));
    }
    return std::nullopt;
}

std::string CurrentFolder() {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return "/";
    std::string out(cwd);
    std::free(cwd);
    return out;
}

// PutOne in a child of its own, for an item (or a home trash) on a volume that may not answer.
Result<std::string> PutInChild(const TrashEnvironment& env, const std::string& path,
                               const std::string& volume) {
    const auto answers = WorkOnFarVolumes(
        env, {FarVolume{volume, false}},
        [&env, &path](const FarVolume&) {
            Result<std::string> moved = [&] {
                PutBatch batch(env);
                return batch.PutOne(path);
            }();
            RecordWriter answer;
            answer.Add(std::uint64_t{moved ? 1u : 0u});
            answer.Add(moved ? std::string_view(moved.value()) : std::string_view(moved.reason()));
            return std::move(answer.bytes());
        },
        nullptr);
    std::uint64_t moved = 0;
    std::string text;
    if (answers[0]) {
        RecordReader record(*answers[0]);
        if (record.Next(moved) && record.Next(text)) {
            if (moved != 0) return text;
            return Failure{text};
        }
    }
    return Failure{"The volume at " + volume + " did not answer in time: " + path};
}

}  // namespace

Result<std::string> TrashEngine::Put(const std::string& path) const {
    std::vector<PutOutcome> outcomes = Put(std::vector<std::string>{path});
    if (!outcomes.front().status) return Failure{outcomes.front().status.reason()};
    return std::move(outcomes.front().trashed_as);
}

std::vector<PutOutcome> TrashEngine::Put(const std::vector<std::string>& paths,
                                         const std::function<bool(const PutOutcome&)>& each) const {
    std::vector<PutOutcome> outcomes;
    outcomes.reserve(paths.size());
    // What lies on a volume that may not answer is put by a child; the rest here, in one batch
    // (made on first use: it looks at the home trash).
    const std::vector<MountEntry> table = ReadMountTable(env_.mountinfo);
    std::optional<std::string> home_far = FarVolumeOnTheWay(table, env_.HomeTrashPath());
    if (!home_far) home_far = FarVolumeOnTheWay(table, env_.home);
    const bool far_anywhere =
        home_far || std::any_of(table.begin(), table.end(), [&table](const MountEntry& mount) {
            return MayNotAnswer(table, mount.mount_point);
        });
    const std::string cwd = far_anywhere ? CurrentFolder() : std::string();
    std::unique_ptr<PutBatch> batch;
    for (const std::string& path : paths) {
        std::optional<std::string> far = home_far;
        if (far_anywhere && !far && !path.empty()) {
            far = FarVolumeOnTheWay(table, NormalizeLexically(path, cwd));
        }
        Result<std::string> moved = std::string();
        if (far) {
            moved = PutInChild(env_, path, *far);
        } else {
            if (!batch) batch = std::make_unique<PutBatch>(env_);
            moved = batch->PutOne(path);
        }
        PutOutcome outcome;
        outcome.path = path;
        if (moved) {
            outcome.trashed_as = std::move(moved.value());
        } else {
            outcome.status = moved.failure();
        }
        outcomes.push_back(std::move(outcome));
        if (each && !each(outcomes.back())) break;
    }
    return outcomes;
}

}  // namespace kelvary::trash
