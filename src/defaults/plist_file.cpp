/*
 * Loads a property list in stages (open, examine, read, parse), where the first stage that cannot
 * go on settles the kind returned. The result starts out with an empty dictionary, so callers get
 * a node whatever the kind. In the other direction a dictionary is encoded, parsed again and
 * compared with the original before its bytes are handed out; nothing here writes to disk.
 */
#include "defaults/plist_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <utility>
#include <variant>

#include "base/ending.h"
#include "base/posix_io.h"
#include "base/unique_fd.h"
#include "defaults/plist_binary.h"

namespace kelvary {

FileIdentity FileIdentity::Of(const struct stat& st) {
    return FileIdentity{true,       st.st_dev,         st.st_ino,
                        st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Follows symbolic links, as the open in ReadPlistFile does, so both describe the link's target.
FileIdentity StatIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileIdentity{};
    return FileIdentity::Of(st);
}

PlistFile ReadPlistFile(const std::string& path) {
    PlistFile file;
    file.dictionary = plist::Make(plist::Dict{});
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // Saved at once, before another call can change errno. ENOTDIR means that a parent in the
        // path is not a folder, so it counts as missing like ENOENT.
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return file;
        file.kind = PlistFileKind::kError;
        file.reason = ErrnoFailure("cannot open", path, err).reason;
        return file;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        file.kind = PlistFileKind::kError;
        file.reason = ErrnoFailure("cannot examine", path, errno).reason;
        return file;
    }
    // Taken from the open descriptor, so it belongs to the file being read even if another is
    // renamed over the path. Taken before reading, so an in-place change made meanwhile shows up
    // as a difference at the next comparison.
    file.identity = FileIdentity::Of(st);
    if (S_ISDIR(st.st_mode)) {
        file.kind = PlistFileKind::kDirectory;
        return file;
    }
    // Must precede the read loop: a FIFO without a writer would give end of file at once and pass
    // for an empty file.
    if (!S_ISREG(st.st_mode)) {
        file.kind = PlistFileKind::kNotRegular;
        return file;
    }

    std::string bytes;
    char buf[65536];
    for (;;) {
        if (EndingRequested()) {
            file.kind = PlistFileKind::kGaveUp;
            return file;
        }
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // Going back to the top asks EndingRequested again before the read is retried, so a
            // signal that asks for the end is noticed.
            if (errno == EINTR) continue;
            file.kind = PlistFileKind::kError;
            file.reason = ErrnoFailure("cannot read", path, errno).reason;
            return file;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }

    if (bytes.empty()) {
        file.kind = PlistFileKind::kDictionary;
        return file;
    }
    plist::ReadResult parsed = plist::Read(bytes);
    if (parsed.outcome == plist::ReadOutcome::kGaveUp) {
        file.kind = PlistFileKind::kGaveUp;
        return file;
    }
    // The outcome is tested first, as root is there to look at only after a successful parse.
    if (parsed.outcome != plist::ReadOutcome::kParsed ||
        !std::holds_alternative<plist::Dict>(parsed.root->value)) {
        file.kind = PlistFileKind::kUnreadable;
        return file;
    }
    file.kind = PlistFileKind::kDictionary;
    file.dictionary = std::move(parsed.root);
    return file;
}

// A file that does not hold what was meant must not replace one that does.
Result<std::string> EncodeChecked(const plist::NodePtr& dictionary, const std::string& path) {
    const std::string ending = "the program is ending; " + path + " is left as it was";
    std::optional<std::string> bytes = plist::WriteBinary(dictionary);
    if (!bytes) return Failure{ending};
    const plist::ReadResult reread = plist::ReadBinary(*bytes);
    if (reread.outcome == plist::ReadOutcome::kGaveUp) return Failure{ending};
    // Bytes that do not parse count as different. That happens when the tree nests deeper than the
    // reader's kMaxDepth, a limit the writer does not test.
    const plist::Sameness same = reread.outcome == plist::ReadOutcome::kParsed
                                     ? plist::Compare(dictionary, reread.root)
                                     : plist::Sameness::kDifferent;
    if (same == plist::Sameness::kGaveUp) return Failure{ending};
    if (same == plist::Sameness::kDifferent) {
        return Failure{"cannot write " + path +
                       ": the encoded preferences would not read back as they are; the file is "
                       "left as it was"};
    }
    return std::move(*bytes);
}

}  // namespace kelvary
