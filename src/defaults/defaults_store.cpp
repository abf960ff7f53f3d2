#include "defaults/defaults_store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ending.h"
#include "base/posix_io.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "defaults/plist_binary.h"
#include "defaults/plist_text.h"
#include "defaults/plist_value.h"

namespace kelvary {

namespace {

using plist::Dict;
using plist::NodePtr;

NodePtr EmptyDictionary() {
    return plist::Make(Dict{});
}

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

    static FileIdentity Of(const struct stat& st) {
        return FileIdentity{true,       st.st_dev,         st.st_ino,
                            st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
};

FileIdentity StatIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileIdentity{};
    return FileIdentity::Of(st);
}

enum class DiskKind {
    kMissing,
    kDictionary,
    kUnreadable,
    kDirectory,
    kNotRegular,
    kError,
    // The program was asked to end while the file was read: it is neither read nor unreadable.
    kGaveUp,
};

struct DiskState {
    DiskKind kind = DiskKind::kMissing;
    FileIdentity identity;
    NodePtr dictionary = EmptyDictionary();  // empty unless the file held one
    std::string reason;                      // why it could not be read (kError)
};

DiskState ReadDisk(const std::string& path) {
    DiskState state;
    // Non-blocking, so a FIFO put at the path cannot hang the program.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return state;
        state.kind = DiskKind::kError;
        state.reason = ErrnoFailure("cannot open", path, err).reason;
        return state;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        state.kind = DiskKind::kError;
        state.reason = ErrnoFailure("cannot examine", path, errno).reason;
        return state;
    }
    state.identity = FileIdentity::Of(st);
    if (S_ISDIR(st.st_mode)) {
        state.kind = DiskKind::kDirectory;
        return state;
    }
    if (!S_ISREG(st.st_mode)) {
        state.kind = DiskKind::kNotRegular;
        return state;
    }

    std::string bytes;
    char buf[65536];
    for (;;) {
        if (EndingRequested()) {
            state.kind = DiskKind::kGaveUp;
            return state;
        }
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            state.kind = DiskKind::kError;
            state.reason = ErrnoFailure("cannot read", path, errno).reason;
            return state;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }

    if (bytes.empty()) {
        state.kind = DiskKind::kDictionary;
        return state;
    }
    plist::ReadResult parsed = plist::Read(bytes);
    if (parsed.outcome == plist::ReadOutcome::kGaveUp) {
        state.kind = DiskKind::kGaveUp;
        return state;
    }
    if (parsed.outcome != plist::ReadOutcome::kParsed ||
        !std::holds_alternative<Dict>(parsed.root->value)) {
        state.kind = DiskKind::kUnreadable;
        return state;
    }
    state.kind = DiskKind::kDictionary;
    state.dictionary = std::move(parsed.root);
    return state;
}

// Each missing level is made private to the user, as the system's own preferences folder is.
Status CreateFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string level = folder.substr(0, slash);
        if (!level.empty() && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            return ErrnoFailure("cannot create the folder", level, errno);
        }
        if (slash == std::string::npos) break;
    }
    return {};
}

std::string UtcStamp() {
    const time_t now = ::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&now, &utc);
    char text[32];
    const std::size_t n = ::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(text, n);
}

// Gives the file at path a second name that no file had, leaving path itself in place until the
// new file is renamed over it, so no moment passes without a preferences file.
Result<std::string> KeepAside(const std::string& path) {
    const std::string base = path + ".unreadable-" + UtcStamp();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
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

// The temporary files a writer makes beside the file are named "." + name + "." and six
// characters. One exists only while its writer holds the lock, so whoever holds the lock and finds
// one has found what a writer killed in the middle of its work left behind.
void RemoveAbandonedTemporaries(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = "." + name + ".";
    constexpr std::size_t kRandomPart = 6;
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view candidate = entry->d_name;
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
    for (const std::string& file : abandoned) {
        static_cast<void>(::unlinkat(AT_FDCWD, (folder + "/" + file).c_str(), 0));
    }
}

// The bytes that will replace the file, checked by reading them back: a file that does not hold
// what was meant must not replace one that does.
Result<std::string> Serialize(const NodePtr& dictionary, const std::string& path) {
    const std::string ending = "the program is ending; " + path + " is left as it was";
    std::optional<std::string> bytes = plist::WriteBinary(dictionary);
    if (!bytes) return Failure{ending};
    const plist::ReadResult reread = plist::ReadBinary(*bytes);
    if (reread.outcome == plist::ReadOutcome::kGaveUp) return Failure{ending};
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

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Optional blanks, an optional sign and the digits after them; nothing else is looked at.
std::int64_t LeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a negative number, which reaches the minimum without overflowing.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value < (kMin + digit) / 10) {
            value = kMin;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::int64_t TruncatedReal(double real) {
    if (std::isnan(real)) return 0;
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (real >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (real < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(real);
}

std::int64_t IntegerOf(const plist::Node& node) {
    if (const auto* i = std::get_if<plist::Integer>(&node.value)) {
        return static_cast<std::int64_t>(i->low);
    }
    if (const auto* b = std::get_if<bool>(&node.value)) return *b ? 1 : 0;
    if (const auto* r = std::get_if<plist::Real>(&node.value)) return TruncatedReal(r->Value());
    if (const auto* s = std::get_if<plist::String>(&node.value)) return LeadingInteger(s->text);
    return 0;
}

std::string TextOf(const plist::Node& node) {
    if (const auto* s = std::get_if<plist::String>(&node.value)) return s->text;
    if (const auto* i = std::get_if<plist::Integer>(&node.value)) {
        return std::to_string(static_cast<std::int64_t>(i->low));
    }
    if (const auto* b = std::get_if<bool>(&node.value)) return *b ? "1" : "0";
    if (const auto* r = std::get_if<plist::Real>(&node.value)) {
        char text[64];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, r->Value());
        return ec == std::errc() ? std::string(text, end) : std::string();
    }
    return {};
}

// Text the program hands over is UTF-8 but for any stray byte, which is taken as the Latin-1
// character it would be: every reader of the file then sees the same text, where bytes that are
// no character would make strict readers refuse the whole file.
std::string AsUtf8(std::string_view text) {
    if (utf8::IsValid(text)) return std::string(text);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Char c = utf8::CharAt(text, at);
        if (c.length == 0) {
            plist::AppendUtf8(out, static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            out.append(text, at, c.length);
            at += c.length;
        }
    }
    return out;
}

// A copy of the dictionary with the given keys laid over it, in place or after the others.
NodePtr Merged(const NodePtr& disk, const Dict& changes) {
    Dict merged = std::get<Dict>(disk->value);
    std::unordered_map<std::string_view, std::size_t> places;
    places.reserve(merged.items.size());
    for (std::size_t i = 0; i < merged.items.size(); ++i) {
        places.emplace(merged.items[i].name().text, i);
    }
    for (const Dict::Item& change : changes.items) {
        const auto found = places.find(change.name().text);
        if (found != places.end()) {
            merged.items[found->second].value = change.value;
        } else {
            merged.items.push_back(change);
        }
    }
    return plist::Make(std::move(merged));
}

}  // namespace

struct DefaultsStore::Impl {
    std::string folder;
    std::string lock_path;
    // The file's contents as last read or written, and which file that was (none: read it).
    NodePtr disk = EmptyDictionary();
    std::optional<FileIdentity> disk_identity;
    // Keys set here and not yet written; they win over the disk.
    Dict pending;

    void RefreshFromDisk(const std::string& path) {
        if (disk_identity && *disk_identity == StatIdentity(path)) return;
        // A program that is ending makes do with what it has: each look-up would otherwise start
        // reading a huge file anew only to give up.
        if (EndingRequested()) return;
        DiskState state = ReadDisk(path);
        disk = std::move(state.dictionary);
        // A file that could not be read is tried again at the next read.
        if (state.kind == DiskKind::kError || state.kind == DiskKind::kGaveUp) {
            disk_identity.reset();
        } else {
            disk_identity = state.identity;
        }
    }

    const plist::Node* Lookup(const std::string& path, std::string_view key) {
        const std::string name = AsUtf8(key);
        if (const NodePtr* node = pending.Find(name)) return node->get();
        RefreshFromDisk(path);
        const NodePtr* node = std::get<Dict>(disk->value).Find(name);
        return node == nullptr ? nullptr : node->get();
    }

    void Set(std::string_view key, NodePtr node) {
        std::string name = AsUtf8(key);
        for (Dict::Item& item : pending.items) {
            if (item.name().text == name) {
                item.value = std::move(node);
                return;
            }
        }
        pending.items.push_back(
            {plist::Make(plist::String{std::move(name), false}), std::move(node)});
    }
};

DefaultsStore::DefaultsStore(std::string path)
    : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
    const std::size_t slash = path_.rfind('/');
    impl_->folder = slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
    if (impl_->folder.empty()) impl_->folder = "/";
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    impl_->lock_path = impl_->folder + "/." + name + ".lock";
}

DefaultsStore::~DefaultsStore() = default;

std::int64_t DefaultsStore::IntegerForKey(std::string_view key) {
    const plist::Node* node = impl_->Lookup(path_, key);
    return node == nullptr ? 0 : IntegerOf(*node);
}

std::string DefaultsStore::StringForKey(std::string_view key) {
    const plist::Node* node = impl_->Lookup(path_, key);
    return node == nullptr ? std::string() : TextOf(*node);
}

void DefaultsStore::SetInteger(std::string_view key, std::int64_t value) {
    impl_->Set(key, plist::Make(plist::Integer::Of(value)));
}

void DefaultsStore::SetString(std::string_view key, std::string_view value) {
    impl_->Set(key, plist::Make(plist::String{AsUtf8(value), false}));
}

Status DefaultsStore::Synchronize() {
    Impl& d = *impl_;
    if (d.pending.items.empty()) return {};

    if (Status made = CreateFolders(d.folder); !made) return made;

    // Every cooperating writer takes this lock around read-merge-replace, so no writer replaces
    // the file with a copy that misses another's change.
    UniqueFd lock(::open(d.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return ErrnoFailure("cannot open the lock file", d.lock_path, errno);
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return ErrnoFailure("cannot lock", d.lock_path, errno);
    }

    const std::string file_name = path_.substr(path_.rfind('/') + 1);
    RemoveAbandonedTemporaries(d.folder, file_name);

    DiskState disk = ReadDisk(path_);
    switch (disk.kind) {
        case DiskKind::kDirectory:
            return Failure{path_ + " is a directory"};
        case DiskKind::kNotRegular:
            return Failure{path_ + " is not a regular file"};
        case DiskKind::kError:
            // Writing over a file that could not be read would lose whatever it holds.
            return Failure{disk.reason};
        case DiskKind::kGaveUp:
            return Failure{"the program is ending; " + path_ + " is left as it was"};
        case DiskKind::kMissing:
        case DiskKind::kDictionary:
        case DiskKind::kUnreadable:
            break;
    }

    NodePtr merged = Merged(disk.dictionary, d.pending);
    Result<std::string> bytes = Serialize(merged, path_);
    if (!bytes) return Failure{bytes.reason()};

    std::string temp = d.folder + "/." + file_name + ".XXXXXX";
    UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.valid()) return ErrnoFailure("cannot create a temporary file in", d.folder, errno);
    auto discard = [&temp](Failure failure) -> Status {
        static_cast<void>(::unlink(temp.c_str()));
        return failure;
    };
    if (const int error = WriteAll(out.get(), bytes->data(), bytes->size()); error != 0) {
        return discard(ErrnoFailure("cannot write", temp, error));
    }
    if (::fsync(out.get()) != 0) return discard(ErrnoFailure("cannot flush", temp, errno));
    struct stat st {};
    if (::fstat(out.get(), &st) != 0) return discard(ErrnoFailure("cannot examine", temp, errno));

    if (disk.kind == DiskKind::kUnreadable) {
        Result<std::string> aside = KeepAside(path_);
        if (!aside) return discard(Failure{aside.reason()});
        kept_aside_ = aside.value();
    }
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        return discard(ErrnoFailure("cannot replace", path_, errno));
    }

    // The file now holds every key set here, whatever happens to the folder's flush.
    d.disk = std::move(merged);
    d.disk_identity = FileIdentity::Of(st);
    d.pending = Dict{};

    UniqueFd folder(::open(d.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return ErrnoFailure("cannot open the folder", d.folder, errno);
    // Some file systems cannot flush a folder (EINVAL); the rename is as durable as they allow.
    if (::fsync(folder.get()) != 0 && errno != EINVAL) {
        return ErrnoFailure("cannot flush the folder", d.folder, errno);
    }
    return {};
}

}  // namespace kelvary
