#pragma once
// Replacing a file that several cooperating programs write: each takes a lock beside the file
// around its read-change-replace, writes the new contents to a temporary file beside it, flushes
// it, and renames it over the file, so a reader sees either the old file or the new one whole and
// no writer replaces the file with a copy that misses another's change.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"
#include "defaults/plist_file.h"

namespace kelvary {

class ReplaceLock {
public:
    // Creates the missing folders of path (private to the user, as the system's own preferences
    // folder is), waits for the lock ".<name>.lock" beside it and, holding it, removes what a
    // writer killed in the middle of its work left behind.
    static Result<ReplaceLock> Take(const std::string& path);

private:
    explicit ReplaceLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

struct Replacement {
    FileIdentity identity;                  // the new file's
    std::optional<std::string> kept_aside;  // where the old file was kept, when asked to
    // The folder's flush after the rename; the file holds the new contents whatever it says.
    Status folder_flushed;
};

// Replaces the file at path with bytes. With keep_old_aside, the old file first gets a second
// name of its own (path + ".unreadable-" + a UTC stamp), and path stays in place until the rename,
// so no moment passes without a file there. Call it holding the ReplaceLock of path; on failure
// the file is left as it was.
Result<Replacement> ReplaceFile(const std::string& path, std::string_view bytes,
                                bool keep_old_aside);

}  // namespace kelvary
