#pragma once
// The preferences file on disk: reading it without hanging on whatever stands at its path, telling
// one version of it from the next, and encoding a replacement that is checked by reading it back.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>

#include "base/result.h"
#include "defaults/plist_value.h"

namespace kelvary {

// What tells a file apart from the one read before: an editor that rewrites in place keeps the
// inode but not the size or the modification time; a writer that renames a new file over it
// changes the inode.
struct FileIdentity {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t mtime_sec = 0;
    long mtime_nsec = 0;

    bool operator==(const FileIdentity&) const = default;

    static FileIdentity Of(const struct stat& st);
};

// The identity of the file at path; not present when nothing can be examined there.
FileIdentity StatIdentity(const std::string& path);

enum class PlistFileKind {
    kMissing,
    kDictionary,  // a property list whose root is a dictionary, or an empty file
    kUnreadable,  // bytes that are no property list, or one whose root is something else
    kDirectory,
    kNotRegular,
    kError,  // the file could not be opened, examined or read
    // The program was asked to end while the file was read: it is neither read nor unreadable.
    kGaveUp,
};

struct PlistFile {
    PlistFileKind kind = PlistFileKind::kMissing;
    FileIdentity identity;
    plist::NodePtr dictionary;  // an empty dictionary unless the file held one
    std::string reason;         // why it could not be read (kError)
};

// Opened without blocking, so a FIFO put at the path cannot hang the program; gives up as soon as
// the program is asked to end (base/ending.h).
PlistFile ReadPlistFile(const std::string& path);

// The binary bytes of the dictionary, once they read back as the same dictionary; otherwise why
// not, naming path as the file that is left as it was.
Result<std::string> EncodeChecked(const plist::NodePtr& dictionary, const std::string& path);

}  // namespace kelvary
