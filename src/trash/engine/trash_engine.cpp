#include "trash/engine/trash_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "trash/engine/dir_reader.h"
#include "trash/engine/path_text.h"
#include "trash/engine/trash_dirs.h"
#include "trash/engine/trash_info.h"
#include "trash/engine/tree_remover.h"

namespace kelvary::trash {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Large reads: a trash of a hundred thousand items is read in a few dozen system calls.
constexpr std::size_t kListingBuffer = 256 * 1024;
// No .trashinfo of ours comes near this; a larger one is not read past it.
constexpr std::size_t kMaxInfoSize = 64 * 1024;

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

std::optional<TrashInfo> ReadInfo(int info_fd, const std::string& info_name) {
    const UniqueFd fd(openat(info_fd, info_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    std::array<char, 4096> chunk{};
    while (text.size() < kMaxInfoSize) {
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

// Removes the .trashinfo files whose item is not in files/ (any more).
void RemoveOrphanInfos(const TrashDir& trash, std::vector<char>& buffer,
                       std::vector<std::string>& failures) {
    if (!trash.info.valid() || lseek(trash.info.get(), 0, SEEK_SET) != 0) return;
    DirReader reader(trash.info.get(), buffer);
    DirEntry entry;
    std::vector<std::string> orphans;
    while (reader.Next(entry)) {
        if (!EndsWith(entry.name, kInfoSuffix)) continue;
        const std::string item(entry.name.substr(0, entry.name.size() - kInfoSuffix.size()));
        struct stat st {};
        if (trash.files.valid() &&
            fstatat(trash.files.get(), item.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            continue;
        }
        orphans.emplace_back(entry.name);
    }
    for (const std::string& orphan : orphans) {
        if (unlinkat(trash.info.get(), orphan.c_str(), 0) != 0 && errno != ENOENT) {
            failures.push_back(ErrnoText(errno) + ": " +
                               JoinPath(JoinPath(trash.path, "info"), orphan));
        }
    }
}

}  // namespace

Result<std::uint64_t> TrashEngine::Count() const {
    std::vector<char> buffer(kListingBuffer);
    std::uint64_t total = 0;
    for (const TrashDir& trash : FindTrashes(env_, nullptr)) {
        if (!trash.files.valid()) continue;
        const std::int64_t n = CountEntries(trash.files.get(), buffer);
        if (n < 0) {
            // An unreadable trash on some volume is passed over; the home trash must answer.
            if (!trash.topdir.empty()) continue;
            return Failure{"Cannot read " + JoinPath(trash.path, "files") + ": " +
                           ErrnoText(errno)};
        }
        total += static_cast<std::uint64_t>(n);
    }
    return total;
}

Result<std::vector<TrashItem>> TrashEngine::List() const {
    std::vector<char> buffer(kListingBuffer);
    std::vector<TrashItem> items;
    for (const TrashDir& trash : FindTrashes(env_, nullptr)) {
        if (!trash.files.valid()) continue;
        DirReader reader(trash.files.get(), buffer);
        DirEntry entry;
        while (reader.Next(entry)) {
            TrashItem item;
            item.trash = trash.path;
            item.name = std::string(entry.name);
            if (trash.info.valid()) {
                if (std::optional<TrashInfo> info =
                        ReadInfo(trash.info.get(), item.name + std::string(kInfoSuffix))) {
                    item.has_info = true;
                    item.deletion_date = std::move(info->deletion_date);
                    item.original_path =
                        !info->path.empty() && info->path.front() == '/'
                            ? std::move(info->path)
                            : JoinPath(trash.topdir.empty() ? "/" : trash.topdir, info->path);
                }
            }
            items.push_back(std::move(item));
        }
        if (reader.error() != 0 && trash.topdir.empty()) {
            return Failure{"Cannot read " + JoinPath(trash.path, "files") + ": " +
                           ErrnoText(reader.error())};
        }
    }
    return items;
}

EmptyResult TrashEngine::Empty() const {
    EmptyResult result;
    std::vector<std::string> unanswered;
    std::vector<char> buffer(kListingBuffer);
    TreeRemover remover(result.failures);
    for (const TrashDir& trash : FindTrashes(env_, &unanswered)) {
        if (trash.files.valid()) {
            const std::string files_path = JoinPath(trash.path, "files");
            DirReader reader(trash.files.get(), buffer);
            DirEntry entry;
            std::string info_name;
            while (reader.Next(entry)) {
                info_name.assign(entry.name);
                info_name += kInfoSuffix;
                if (!remover.Remove(trash.files.get(), files_path, entry.name, entry.type)) {
                    continue;  // it stays, and so does its .trashinfo
                }
                ++result.removed;
                if (trash.info.valid() && unlinkat(trash.info.get(), info_name.c_str(), 0) != 0 &&
                    errno != ENOENT) {
                    result.failures.push_back(ErrnoText(errno) + ": " +
                                              JoinPath(JoinPath(trash.path, "info"), info_name));
                }
            }
            if (reader.error() != 0) {
                result.failures.push_back("Cannot read " + files_path + ": " +
                                          ErrnoText(reader.error()));
            }
        }
        RemoveOrphanInfos(trash, buffer, result.failures);
        if (unlinkat(trash.dir.get(), "directorysizes", 0) != 0 && errno != ENOENT) {
            result.failures.push_back(ErrnoText(errno) + ": " +
                                      JoinPath(trash.path, "directorysizes"));
        }
    }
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
