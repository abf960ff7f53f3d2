/*
 * Counts, lists and empties the trash folders that FindTrashes yields, and shows the Trash in a
 * file manager. An item is an entry of a trash's files folder, paired by name with a .trashinfo
 * file in its info folder. Count and List fail only when the home trash, the one with an empty
 * topdir, cannot be read; Empty carries on past each failure and gathers the reasons. Within a
 * trash Empty keeps a fixed order: items, then their infos, then directorysizes.
 */
#include "trash/engine/trash_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "trash/engine/dir_reader.h"
#include "trash/engine/path_text.h"
#include "trash/engine/trash_dirs.h"
#include "trash/engine/trash_info.h"
#include "trash/engine/tree_remover.h"

namespace kelvary::trash {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Large reads: a trash of a hundred thousand items is read in a few dozen system calls.
constexpr std::size_t kListingBuffer = std::size_t{256} * 1024;
// No .trashinfo of ours comes near this; a larger one is not read past it.
constexpr std::size_t kMaxInfoSize = std::size_t{64} * 1024;

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

// Gives nothing when the file cannot be opened, which includes a symbolic link under that name
// because of O_NOFOLLOW; List then shows the item without info.
std::optional<TrashInfo> ReadInfo(int info_fd, const std::string& info_name) {
    const UniqueFd fd(openat(info_fd, info_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    std::array<char, 4096> chunk{};
    // Sixteen full chunks of 4096 bytes reach the limit of 65536. What has been read by then is
    // parsed and the rest is ignored.
    while (text.size() < kMaxInfoSize) {
        const ssize_t n = read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        // The end of the file and a read error both stop here, and the text read before is still
        // parsed.
        if (n <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return ParseTrashInfo(text);
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    // The size is compared first, because for a shorter text the subtraction would wrap round and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Removes the .trashinfo files of the items that went and of items that are not there at all,
// keeping those of the items in `stayed`.
void RemoveInfos(const TrashDir& trash, const Listing& items,
                 const std::unordered_set<std::string_view>& stayed, std::vector<char>& buffer,
                 std::vector<std::string>& failures) {
    if (!trash.info.valid()) return;
    Listing infos;
    if (!ReadListing(trash.info.get(), buffer, infos)) {
        failures.push_back("Cannot read " + JoinPath(trash.path, "info") + ": " + ErrnoText(errno));
    }
    // These views, like those in stayed, point into the names held by items, so items must outlive
    // both sets and stay unchanged.
    std::unordered_set<std::string_view> listed;
    listed.reserve(items.entries.size());
    for (const Listing::Entry& entry : items.entries) listed.insert(items.NameOf(entry));

    for (const Listing::Entry& entry : infos.entries) {
        const std::string_view name = infos.NameOf(entry);
        if (!EndsWith(name, kInfoSuffix)) continue;
        // "a.txt.trashinfo" belongs to the item "a.txt". A file called just ".trashinfo" gives an
        // empty name, which fstatat does not find, so it is removed as an orphan.
        const std::string item(name.substr(0, name.size() - kInfoSuffix.size()));
        if (stayed.count(item) != 0) continue;
        if (listed.count(item) == 0) {
            // Not among the items just removed: an orphan, unless its item is there after all
            // (one put since the listing).
            struct stat st {};
            // This look at the disk also protects items that a failed listing of the files folder
            // missed: they are not in listed, but they exist and keep their info. Without a files
            // folder, each info whose item is not listed is an orphan.
            if (trash.files.valid() &&
                fstatat(trash.files.get(), item.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                continue;
            }
        }
        // ENOENT means that someone else removed the file first, which is the wanted result and no
        // failure.
        if (unlinkat(trash.info.get(), infos.NameOf(entry), 0) != 0 && errno != ENOENT) {
            failures.push_back(ErrnoText(errno) + ": " +
                               JoinPath(JoinPath(trash.path, "info"), std::string(name)));
        }
    }
}

}  // namespace

Result<std::uint64_t> TrashEngine::Count() const {
    std::vector<char> buffer(kListingBuffer);
    std::uint64_t total = 0;
    // With nullptr, volumes that do not answer go unmentioned here; Empty passes a list and
    // reports them.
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
            // The entry's name lasts only until the next call of Next, so the item takes its own
            // copy.
            TrashItem item;
            item.trash = trash.path;
            item.name = std::string(entry.name);
            if (trash.info.valid()) {
                if (std::optional<TrashInfo> info =
                        ReadInfo(trash.info.get(), item.name + std::string(kInfoSuffix))) {
                    item.has_info = true;
                    item.deletion_date = std::move(info->deletion_date);
                    // A relative path is counted from the top folder of its volume: "docs/a.txt"
                    // in a trash with topdir "/media/disk" becomes "/media/disk/docs/a.txt". In
                    // the home trash it is counted from "/".
                    item.original_path =
                        !info->path.empty() && info->path.front() == '/'
                            ? std::move(info->path)
                            : JoinPath(trash.topdir.empty() ? "/" : trash.topdir, info->path);
                }
            }
            items.push_back(std::move(item));
        }
        // When another volume's trash fails midway, the items read so far stay in the list; Count
        // adds nothing for such a trash.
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
    // The remover writes into the same list as the code below, so the failures stand in the order
    // in which they happened.
    TreeRemover remover(result.failures);
    for (const TrashDir& trash : FindTrashes(env_, &unanswered)) {
        // Every item first, then the .trashinfo files: an item's info never goes before it.
        Listing items;
        std::unordered_set<std::string_view> stayed;
        if (trash.files.valid()) {
            const std::string files_path = JoinPath(trash.path, "files");
            if (!ReadListing(trash.files.get(), buffer, items)) {
                result.failures.push_back("Cannot read " + files_path + ": " + ErrnoText(errno));
            }
            for (const Listing::Entry& entry : items.entries) {
                const char* name = items.NameOf(entry);
                if (remover.Remove(trash.files.get(), files_path, name, entry.type)) {
                    ++result.removed;
                } else {
                    // The set keeps a view into items, not a copy. RemoveInfos uses it to spare
                    // the info of an item that is still there, so that its original path is not
                    // lost.
                    stayed.insert(name);
                }
            }
        }
        RemoveInfos(trash, items, stayed, buffer, result.failures);
        // The cache of folder sizes goes even when some items stayed.
        if (unlinkat(trash.dir.get(), "directorysizes", 0) != 0 && errno != ENOENT) {
            result.failures.push_back(ErrnoText(errno) + ": " +
                                      JoinPath(trash.path, "directorysizes"));
        }
    }
    for (const std::string& mount_point : unanswered) {
        // Such a volume may still hold items, so without this line Empty would look complete to
        // callers that judge by the failures.
        result.failures.push_back("The volume at " + mount_point + " did not answer in time");
    }
    return result;
}

Status OpenTrash(const TrashEnvironment& env, const Launcher& launch) {
    // The reasons of these first two attempts are dropped; if the last resort fails too, only its
    // own reason is reported.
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
