/*
 * Replaces a file as a whole, so that a reader of its path never meets a half-written one.
 * ReplaceLock::Take creates the folder, waits for an exclusive lock on a companion file and clears
 * away leftovers. ReplaceFile then writes and flushes a temporary file in the same folder, keeps
 * the old file under another name if asked, and renames the new one into place. ReplaceFile takes
 * no lock itself: a caller that merges, as DefaultsStore::Synchronize does, must hold one from its
 * read of the old contents until the replacement is done.
 */
#include "defaults/locked_replace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/posix_io.h"

namespace kelvary {

namespace {

struct Beside {
    std::string folder;
    std::string name;
};

// "a.plist" gives "." and "a.plist"; "/a.plist" gives "/" and "a.plist", where a plain substr
// would leave the folder empty.
Beside SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

Status CreateFolders(const std::string& folder) {
    // Goes from the top down: "/a/b" yields "/a", then "/a/b" once find returns npos and substr
    // takes the whole string. Starting at 1 skips the root's slash.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string level = folder.substr(0, slash);
        if (!level.empty() && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            return ErrnoFailure("cannot create the folder", level, errno);
        }
        if (slash == std::string::npos) break;
    }
    return {};
}

// The temporary files a writer makes beside the file are named "." + name + "." and six
// characters. One exists only while its writer holds the lock, so whoever holds the lock and finds
// one has found what a writer killed in the middle of its work left behind.
constexpr std::size_t kRandomPart = 6;

void RemoveAbandonedTemporaries(const Beside& file) {
    DIR* dir = ::opendir(file.folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = "." + file.name + ".";
    // Names are gathered first and removed after the listing is closed, so the folder does not
    // change under readdir.
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view candidate = entry->d_name;
        // The exact length also spares the lock file: "lock" is four characters after the prefix,
        // not six.
        if (candidate.size() != prefix.size() + kRandomPart || !candidate.starts_with(prefix)) {
            continue;
        }
        const std::string_view random = candidate.substr(prefix.size());
        const bool made_by_us = std::all_of(random.begin(), random.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
        if (made_by_us) abandoned.emplace_back(candidate);
    }
    ::closedir(dir);
    for (const std::string& name : abandoned) {
        (void)::unlinkat(AT_FDCWD, (file.folder + "/" + name).c_str(), 0);
    }
}

std::string UtcStamp() {
    const time_t now = ::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&now, &utc);
    char text[32];
    const std::size_t n = ::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(text, n);
}

Result<std::string> KeepAside(const std::string& path) {
    const std::string base = path + ".unreadable-" + UtcStamp();
    // The stamp counts whole seconds, so two files kept within one second would collide; the
    // second gets "-2", and the last name tried ends in "-999".
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // A link leaves path in place until ReplaceFile renames over it, and fails with EEXIST
        // instead of replacing.
        if (::link(path.c_str(), candidate.c_str()) == 0) return candidate;
        if (errno == EEXIST) continue;
        // Some file systems have no hard links; a rename that refuses to replace still keeps
        // every name that exists.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) ==
            0) {
            return candidate;
        }
        if (errno == EEXIST) continue;
        return ErrnoFailure("cannot keep aside the unreadable file", path, errno);
    }
    return Failure{"no free name to keep aside the unreadable file " + path};
}

Status FlushFolder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return ErrnoFailure("cannot open the folder", folder, errno);
    // Some file systems cannot flush a folder (EINVAL); the rename is as durable as they allow.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        return ErrnoFailure("cannot flush the folder", folder, errno);
    }
    return {};
}

}  // namespace

Result<ReplaceLock> ReplaceLock::Take(const std::string& path) {
    const Beside file = SplitPath(path);
    KELVARY_TRY(CreateFolders(file.folder));
    // The lock is on a file of its own because path gets a new inode at each replacement; a lock
    // on the old one would not hold off a writer opening the new one.
    const std::string lock_path = file.folder + "/." + file.name + ".lock";
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return ErrnoFailure("cannot open the lock file", lock_path, errno);
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return ErrnoFailure("cannot lock", lock_path, errno);
    }
    RemoveAbandonedTemporaries(file);
    return ReplaceLock(std::move(lock));
}

Result<Replacement> ReplaceFile(const std::string& path, std::string_view bytes,
                                bool keep_old_aside) {
    const Beside file = SplitPath(path);
    // It lies in the same folder because rename cannot cross file systems. mkostemp overwrites the
    // X's in place, so temp then holds the real name.
    std::string temp = file.folder + "/." + file.name + "." + std::string(kRandomPart, 'X');
    UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.valid()) return ErrnoFailure("cannot create a temporary file in", file.folder, errno);
    auto discard = [&temp](Failure failure) -> Result<Replacement> {
        (void)::unlink(temp.c_str());
        return failure;
    };
    if (const int error = WriteAll(out.get(), bytes.data(), bytes.size()); error != 0) {
        return discard(ErrnoFailure("cannot write", temp, error));
    }
    // Flushed before the rename, or a crash could leave path naming a file whose contents never
    // reached the disk.
    if (::fsync(out.get()) != 0) return discard(ErrnoFailure("cannot flush", temp, errno));
    struct stat st {};
    if (::fstat(out.get(), &st) != 0) return discard(ErrnoFailure("cannot examine", temp, errno));

    Replacement done;
    done.identity = FileIdentity::Of(st);
    if (keep_old_aside) {
        Result<std::string> aside = KeepAside(path);
        if (!aside) return discard(aside.failure());
        done.kept_aside = aside.value();
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return discard(ErrnoFailure("cannot replace", path, errno));
    }
    // Kept in the result rather than returned as a failure, since path already holds the new
    // contents.
    done.folder_flushed = FlushFolder(file.folder);
    return done;
}

}  // namespace kelvary
