#include "settings/defaults_store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvary {

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

PlistPtr NewDictionary() {
    return PlistPtr(plist_new_dict());
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) static_cast<void>(::close(fd_));
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string ErrnoText(int err) {
    char buf[256];
    // The GNU strerror_r may return a static string instead of filling buf.
    return std::string(strerror_r(err, buf, sizeof buf));
}

Failure FailureOf(const std::string& what, const std::string& path, int err) {
    return Failure{what + " " + path + ": " + ErrnoText(err)};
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

enum class DiskKind { kMissing, kDictionary, kUnreadable, kDirectory, kNotRegular, kError };

struct DiskState {
    DiskKind kind = DiskKind::kMissing;
    FileIdentity identity;
    PlistPtr dictionary = NewDictionary();  // empty unless the file held one
    std::string reason;                     // why it could not be read (kError)
};

PlistPtr ParseDictionary(const std::string& bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    PlistPtr owned(parsed);
    if (owned == nullptr || plist_get_node_type(owned.get()) != PLIST_DICT) return nullptr;
    return owned;
}

DiskState ReadDisk(const std::string& path) {
    DiskState state;
    // Non-blocking, so a FIFO put at the path cannot hang the program.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return state;
        state.kind = DiskKind::kError;
        state.reason = FailureOf("cannot open", path, err).reason;
        return state;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        state.kind = DiskKind::kError;
        state.reason = FailureOf("cannot examine", path, errno).reason;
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
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            state.kind = DiskKind::kError;
            state.reason = FailureOf("cannot read", path, errno).reason;
            return state;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }

    if (bytes.empty()) {
        state.kind = DiskKind::kDictionary;
        return state;
    }
    PlistPtr parsed = ParseDictionary(bytes);
    if (parsed == nullptr) {
        state.kind = DiskKind::kUnreadable;
        return state;
    }
    state.kind = DiskKind::kDictionary;
    state.dictionary = std::move(parsed);
    return state;
}

// Each missing level is made private to the user, as the system's own preferences folder is.
Status CreateFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string level = folder.substr(0, slash);
        if (!level.empty() && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            return FailureOf("cannot create the folder", level, errno);
        }
        if (slash == std::string::npos) break;
    }
    return {};
}

Status WriteAll(int fd, const char* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FailureOf("cannot write", path, errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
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
        return FailureOf("cannot keep aside the unreadable file", path, errno);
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

Result<std::string> Serialize(plist_t dictionary) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dictionary, &bytes, &length);
    if (bytes == nullptr || length == 0) {
        if (bytes != nullptr) plist_to_bin_free(bytes);
        return Failure{"cannot encode the preferences"};
    }
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    return out;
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

std::string StringValue(plist_t node) {
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text == nullptr ? std::string() : std::string(text, length);
}

// Integers are kept as unsigned 64-bit values; the store writes negative numbers in two's
// complement and reads them back the same way.
std::int64_t SignedValue(plist_t node) {
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return static_cast<std::int64_t>(value);
}

std::int64_t IntegerOf(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_UINT:
            return SignedValue(node);
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0 ? 1 : 0;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return TruncatedReal(value);
        }
        case PLIST_STRING:
            return LeadingInteger(StringValue(node));
        default:
            return 0;
    }
}

std::string TextOf(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            return StringValue(node);
        case PLIST_UINT:
            return std::to_string(SignedValue(node));
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0 ? "1" : "0";
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            char text[64];
            const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
            return ec == std::errc() ? std::string(text, end) : std::string();
        }
        default:
            return {};
    }
}

}  // namespace

struct DefaultsStore::Impl {
    std::string folder;
    std::string lock_path;
    // The file's contents as last read or written, and which file that was (none: read it).
    PlistPtr disk = NewDictionary();
    std::optional<FileIdentity> disk_identity;
    // Keys set here and not yet written; they win over the disk.
    PlistPtr pending = NewDictionary();

    void RefreshFromDisk(const std::string& path) {
        if (disk_identity && *disk_identity == StatIdentity(path)) return;
        DiskState state = ReadDisk(path);
        disk = std::move(state.dictionary);
        // A file that could not be read is tried again at the next read.
        if (state.kind == DiskKind::kError) {
            disk_identity.reset();
        } else {
            disk_identity = state.identity;
        }
    }

    plist_t Lookup(const std::string& path, std::string_view key) {
        const std::string name(key);
        if (plist_t node = plist_dict_get_item(pending.get(), name.c_str())) return node;
        RefreshFromDisk(path);
        return plist_dict_get_item(disk.get(), name.c_str());
    }

    void Set(std::string_view key, plist_t node) {
        const std::string name(key);
        plist_dict_set_item(pending.get(), name.c_str(), node);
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
    const plist_t node = impl_->Lookup(path_, key);
    return node == nullptr ? 0 : IntegerOf(node);
}

std::string DefaultsStore::StringForKey(std::string_view key) {
    const plist_t node = impl_->Lookup(path_, key);
    return node == nullptr ? std::string() : TextOf(node);
}

void DefaultsStore::SetInteger(std::string_view key, std::int64_t value) {
    impl_->Set(key, plist_new_uint(static_cast<std::uint64_t>(value)));
}

void DefaultsStore::SetString(std::string_view key, std::string_view value) {
    impl_->Set(key, plist_new_string(std::string(value).c_str()));
}

Status DefaultsStore::Synchronize() {
    Impl& d = *impl_;
    if (plist_dict_get_size(d.pending.get()) == 0) return {};

    if (Status made = CreateFolders(d.folder); !made) return made;

    // Every cooperating writer takes this lock around read-merge-replace, so no writer replaces
    // the file with a copy that misses another's change.
    Fd lock(::open(d.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return FailureOf("cannot open the lock file", d.lock_path, errno);
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return FailureOf("cannot lock", d.lock_path, errno);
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
        case DiskKind::kMissing:
        case DiskKind::kDictionary:
        case DiskKind::kUnreadable:
            break;
    }

    PlistPtr merged = std::move(disk.dictionary);
    {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(d.pending.get(), &it);
        for (;;) {
            char* name = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(d.pending.get(), it, &name, &value);
            if (name == nullptr) break;
            plist_dict_set_item(merged.get(), name, plist_copy(value));
            ::free(name);
        }
        ::free(it);
    }
    Result<std::string> bytes = Serialize(merged.get());
    if (!bytes) return Failure{bytes.reason()};

    std::string temp = d.folder + "/." + file_name + ".XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.valid()) return FailureOf("cannot create a temporary file in", d.folder, errno);
    auto discard = [&temp](Failure failure) -> Status {
        static_cast<void>(::unlink(temp.c_str()));
        return failure;
    };
    if (Status written = WriteAll(out.get(), bytes->data(), bytes->size(), temp); !written) {
        return discard(Failure{written.reason()});
    }
    if (::fsync(out.get()) != 0) return discard(FailureOf("cannot flush", temp, errno));
    struct stat st {};
    if (::fstat(out.get(), &st) != 0) return discard(FailureOf("cannot examine", temp, errno));

    if (disk.kind == DiskKind::kUnreadable) {
        Result<std::string> aside = KeepAside(path_);
        if (!aside) return discard(Failure{aside.reason()});
        kept_aside_ = aside.value();
    }
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        return discard(FailureOf("cannot replace", path_, errno));
    }

    // The file now holds every key set here, whatever happens to the folder's flush.
    d.disk = std::move(merged);
    d.disk_identity = FileIdentity::Of(st);
    d.pending = NewDictionary();

    Fd folder(::open(d.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return FailureOf("cannot open the folder", d.folder, errno);
    // Some file systems cannot flush a folder (EINVAL); the rename is as durable as they allow.
    if (::fsync(folder.get()) != 0 && errno != EINVAL) {
        return FailureOf("cannot flush the folder", d.folder, errno);
    }
    return {};
}

}  // namespace kelvary
