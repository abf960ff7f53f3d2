#include "defaults/defaults_store.h"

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
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/posix_io.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace kelvary {

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

PlistPtr NewDictionary() {
    return PlistPtr(plist_new_dict());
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

// Calls visit(name, value) for each item of a dictionary, in its order.
template <class Visit>
void ForEachItem(plist_t dictionary, Visit visit) {
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dictionary, &it);
    for (;;) {
        char* name = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, it, &name, &value);
        if (name == nullptr) break;
        visit(static_cast<const char*>(name), value);
        ::free(name);
    }
    ::free(it);
}

// The unsigned big-endian number in bytes; of a longer one only the last eight bytes count, as in
// libplist's reader.
std::uint64_t BigEndian(std::string_view bytes) {
    if (bytes.size() > 8) bytes.remove_prefix(bytes.size() - 8);
    std::uint64_t value = 0;
    for (const char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

// Calls visit(kind, text, length) for every string object a binary property list's offset table
// names, whether or not the root reaches it: kind 0x5 for N bytes of ASCII, 0x6 for N UTF-16
// code units, starting at byte `text`. Whatever part of a string lies outside the object data is
// left out of `length`: libplist refuses such a string when it reaches one.
template <class Visit>
void ForEachStringObject(std::string_view bytes, Visit visit) {
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer) return;
    const std::size_t end = bytes.size() - kTrailer;  // where object data and offsets end
    const std::string_view trailer = bytes.substr(end);
    const std::size_t offset_size = static_cast<unsigned char>(trailer[6]);
    const std::uint64_t objects = BigEndian(trailer.substr(8, 8));
    const std::uint64_t table = BigEndian(trailer.substr(24, 8));
    if (offset_size == 0 || table >= end) return;

    const std::uint64_t listed = std::min<std::uint64_t>(objects, (end - table) / offset_size);
    for (std::uint64_t n = 0; n < listed; ++n) {
        const std::uint64_t at = BigEndian(bytes.substr(table + n * offset_size, offset_size));
        if (at >= end) continue;
        // N = 15: an integer object follows (0x1M, then 2^M bytes) holding the length.
        const auto marker = static_cast<unsigned char>(bytes[at]);
        const unsigned kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6) continue;
        std::size_t text = at + 1;
        std::uint64_t length = marker & 0xF;
        if (length == 0xF) {
            if (text >= end || static_cast<unsigned char>(bytes[text]) >> 4 != 0x1) continue;
            const std::size_t width = std::size_t{1} << (bytes[text] & 0xF);
            ++text;
            if (width > end - text) continue;
            length = BigEndian(bytes.substr(text, width));
            text += width;
        }
        const std::size_t unit = kind == 0x5 ? 1 : 2;
        visit(kind, text,
              static_cast<std::size_t>(std::min<std::uint64_t>(length, (end - text) / unit)));
    }
}

// Whether some string object of a binary property list holds a NUL character.
bool BinaryTextHoldsNul(std::string_view bytes) {
    if (bytes.size() < 40) return false;
    // For each position, the first NUL byte from there on, and the first pair of NUL bytes that
    // starts an even number of bytes further: one search per string however strings overlap.
    const auto size = static_cast<std::uint32_t>(bytes.size() - 32);
    std::vector<std::uint32_t> next_nul(std::size_t{size} + 2, size);
    std::vector<std::uint32_t> next_nul_pair(std::size_t{size} + 2, size);
    for (std::uint32_t i = size; i-- > 0;) {
        next_nul[i] = bytes[i] == '\0' ? i : next_nul[i + 1];
        next_nul_pair[i] =
            i + 1 < size && bytes[i] == '\0' && bytes[i + 1] == '\0' ? i : next_nul_pair[i + 2];
    }
    bool found = false;
    ForEachStringObject(bytes, [&](unsigned kind, std::size_t text, std::size_t length) {
        const std::size_t unit = kind == 0x5 ? 1 : 2;
        const std::uint32_t nul = unit == 1 ? next_nul[text] : next_nul_pair[text];
        found = found || nul < text + length * unit;
    });
    return found;
}

// libplist cuts a key or string at a NUL character, and aborts the program when it hands out a
// key whose UTF-16 text held one. Neither can be kept, so a file holding such text is not read at
// all; like any file the store cannot read, it is kept aside whole before it is replaced.
bool TextHoldsNul(std::string_view bytes) {
    if (bytes.starts_with("bplist00")) return BinaryTextHoldsNul(bytes);
    // No XML text may hold a NUL byte; libplist's reader refuses the references &#0; and &#x0;
    // itself.
    return bytes.find('\0') != std::string_view::npos;
}

// libplist keeps every entry of a binary dictionary that names a key twice and finds the first by
// name, while other readers keep one. The store reads a copy holding only the first entry of each
// name, at every level, so that what it writes names each key once and reads back as it was.
PlistPtr WithUniqueKeys(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            PlistPtr copy = NewDictionary();
            ForEachItem(node, [&copy](const char* name, plist_t value) {
                if (plist_dict_get_item(copy.get(), name) == nullptr) {
                    plist_dict_set_item(copy.get(), name, WithUniqueKeys(value).release());
                }
            });
            return copy;
        }
        case PLIST_ARRAY: {
            PlistPtr copy(plist_new_array());
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            for (;;) {
                plist_t item = nullptr;
                plist_array_next_item(node, it, &item);
                if (item == nullptr) break;
                plist_array_append_item(copy.get(), WithUniqueKeys(item).release());
            }
            ::free(it);
            return copy;
        }
        default:
            return PlistPtr(plist_copy(node));
    }
}

PlistPtr ParseDictionary(const std::string& bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    if (TextHoldsNul(bytes)) return nullptr;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    PlistPtr owned(parsed);
    if (owned == nullptr || plist_get_node_type(owned.get()) != PLIST_DICT) return nullptr;
    return WithUniqueKeys(owned.get());
}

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

bool IsUtf8(std::string_view s) {
    return utf8::IsValid(s);
}

std::string_view TextView(plist_t node) {
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text == nullptr ? std::string_view() : std::string_view(text, length);
}

// Whether every key and string below node is UTF-8. libplist's binary writer turns any text that
// is not ASCII into UTF-16 and stops at the first byte that is not UTF-8, so other text cannot go
// through it.
bool AllTextIsUtf8(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING:
        case PLIST_KEY:
            return IsUtf8(TextView(node));
        case PLIST_ARRAY:
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
                if (!AllTextIsUtf8(plist_array_get_item(node, i))) return false;
            }
            return true;
        case PLIST_DICT: {
            bool utf8 = true;
            ForEachItem(node, [&utf8](const char* name, plist_t value) {
                utf8 = utf8 && IsUtf8(name) && AllTextIsUtf8(value);
            });
            return utf8;
        }
        default:
            return true;
    }
}

Result<std::string> EncodeBinary(plist_t dictionary) {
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

// Text that is not UTF-8 (another program's Latin-1, say) is written as XML declared ISO-8859-1:
// a byte that is no part of a UTF-8 character stays as it is, and every UTF-8 character above
// ASCII becomes a character reference. libplist's reader ignores the declaration and takes bytes
// as they stand, turning references into UTF-8, so it reads back every byte that was meant; an XML
// reader that honours the declaration (Python's plistlib, for one) reads the stray bytes as the
// Latin-1 characters they most likely were, and every other string unchanged. A carriage return
// and the other C0 controls become references as well, since an XML reader turns a bare carriage
// return into a line feed. XML 1.0 has no way at all to carry the other C0 controls: libplist
// reads their references back, strict XML readers refuse the file.
Result<std::string> EncodeLatin1Xml(plist_t dictionary) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(dictionary, &bytes, &length);
    if (bytes == nullptr || length == 0) {
        ::free(bytes);
        return Failure{"cannot encode the preferences"};
    }
    std::string_view xml(bytes, length);
    constexpr std::string_view kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (!xml.starts_with(kUtf8Declaration)) {
        ::free(bytes);
        return Failure{"cannot encode the preferences: unexpected XML declaration"};
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    out.reserve(xml.size() + xml.size() / 4);
    for (std::size_t i = kUtf8Declaration.size(); i < xml.size();) {
        const auto byte = static_cast<unsigned char>(xml[i]);
        const utf8::Char sequence = utf8::CharAt(xml, i);
        const bool control = byte < 0x20 && byte != '\t' && byte != '\n';
        if (sequence.length > 1 || control) {
            char reference[16];
            const int n = ::snprintf(reference, sizeof reference, "&#x%X;",
                                     static_cast<unsigned>(sequence.code));
            out.append(reference, static_cast<std::size_t>(n));
            i += sequence.length;
        } else {
            out += xml[i];
            ++i;
        }
    }
    ::free(bytes);
    return out;
}

// A copy of `node` in which every key and string that is not UTF-8 is an ASCII stand-in of the
// same length, none equal to any other text of the file; `originals` maps each stand-in to the
// bytes it stands for. False when no unused stand-in of some length is left.
class StandIns {
public:
    explicit StandIns(plist_t node) { Collect(node); }

    PlistPtr Copy(plist_t node) {
        switch (plist_get_node_type(node)) {
            case PLIST_STRING: {
                const std::string_view text = TextView(node);
                if (IsUtf8(text)) return PlistPtr(plist_copy(node));
                return PlistPtr(plist_new_string(For(text).c_str()));
            }
            case PLIST_DICT: {
                PlistPtr copy = NewDictionary();
                ForEachItem(node, [&](const char* name, plist_t value) {
                    const std::string key = IsUtf8(name) ? std::string(name) : For(name);
                    plist_dict_set_item(copy.get(), key.c_str(), Copy(value).release());
                });
                return copy;
            }
            case PLIST_ARRAY: {
                PlistPtr copy(plist_new_array());
                for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
                    plist_array_append_item(copy.get(),
                                            Copy(plist_array_get_item(node, i)).release());
                }
                return copy;
            }
            default:
                return PlistPtr(plist_copy(node));
        }
    }

    bool complete() const { return complete_; }
    std::map<std::string, std::string>& originals() { return originals_; }

private:
    void Collect(plist_t node) {
        switch (plist_get_node_type(node)) {
            case PLIST_STRING:
                taken_.emplace(TextView(node));
                break;
            case PLIST_DICT:
                ForEachItem(node, [this](const char* name, plist_t value) {
                    taken_.emplace(name);
                    Collect(value);
                });
                break;
            case PLIST_ARRAY:
                for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
                    Collect(plist_array_get_item(node, i));
                }
                break;
            default:
                break;
        }
    }

    // The next unused text of printable ASCII as long as `original`.
    std::string For(std::string_view original) {
        constexpr unsigned kFirst = 0x21, kCount = 0x7F - 0x21;
        std::string stand_in(original.size(), static_cast<char>(kFirst));
        for (;;) {
            std::uint64_t n = next_[original.size()]++;
            for (std::size_t i = stand_in.size(); i-- > 0;) {
                stand_in[i] = static_cast<char>(kFirst + n % kCount);
                n /= kCount;
            }
            if (n != 0) {  // every stand-in of this length is used up
                complete_ = false;
                return stand_in;
            }
            if (taken_.insert(stand_in).second) break;
        }
        originals_.emplace(stand_in, original);
        return stand_in;
    }

    std::set<std::string, std::less<>> taken_;
    std::map<std::size_t, std::uint64_t> next_;
    std::map<std::string, std::string> originals_;
    bool complete_ = true;
};

// The binary form with text that is not UTF-8 as raw bytes under the ASCII marker, which
// libplist reads back byte for byte (strict readers such as Python's plistlib refuse it). Only
// for what the ISO-8859-1 XML cannot carry: fractions of a second in a date, a date XML cannot
// spell, UIDs. libplist's binary writer stops at the first byte that is not UTF-8, so the file is
// written with same-length ASCII stand-ins that are then replaced in place.
Result<std::string> EncodeBinaryWithRawText(plist_t dictionary) {
    StandIns stand_ins(dictionary);
    const PlistPtr copy = stand_ins.Copy(dictionary);
    if (!stand_ins.complete()) return Failure{"cannot encode the preferences"};
    Result<std::string> encoded = EncodeBinary(copy.get());
    if (!encoded) return encoded;
    std::string bytes = std::move(encoded.value());
    std::map<std::string, std::string>& originals = stand_ins.originals();
    ForEachStringObject(bytes, [&](unsigned kind, std::size_t text, std::size_t length) {
        if (kind != 0x5) return;
        const auto found = originals.find(bytes.substr(text, length));
        if (found == originals.end()) return;
        bytes.replace(text, length, found->second);
        originals.erase(found);
    });
    if (!originals.empty()) return Failure{"cannot encode the preferences"};
    return bytes;
}

bool SameValue(plist_t a, plist_t b);

bool SameDictionary(plist_t a, plist_t b, std::string* first_difference) {
    if (plist_dict_get_size(a) != plist_dict_get_size(b)) {
        if (first_difference != nullptr) *first_difference = "the number of keys";
        return false;
    }
    bool same = true;
    ForEachItem(a, [&](const char* name, plist_t value) {
        if (same && !SameValue(value, plist_dict_get_item(b, name))) {
            same = false;
            if (first_difference != nullptr) *first_difference = std::string("the key ") + name;
        }
    });
    return same;
}

bool SameValue(plist_t a, plist_t b) {
    if (a == nullptr || b == nullptr) return a == b;
    const plist_type type = plist_get_node_type(a);
    if (type != plist_get_node_type(b)) return false;
    switch (type) {
        case PLIST_BOOLEAN: {
            std::uint8_t x = 0, y = 0;
            plist_get_bool_val(a, &x);
            plist_get_bool_val(b, &y);
            return (x != 0) == (y != 0);
        }
        case PLIST_UINT: {
            std::uint64_t x = 0, y = 0;
            plist_get_uint_val(a, &x);
            plist_get_uint_val(b, &y);
            return x == y;
        }
        case PLIST_REAL: {
            double x = 0, y = 0;
            plist_get_real_val(a, &x);
            plist_get_real_val(b, &y);
            // Bit for bit: the sign of a zero or of a NaN is the other program's too.
            return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
        }
        case PLIST_DATE: {
            std::int32_t xs = 0, xu = 0, ys = 0, yu = 0;
            plist_get_date_val(a, &xs, &xu);
            plist_get_date_val(b, &ys, &yu);
            return xs == ys && xu == yu;
        }
        case PLIST_STRING:
        case PLIST_KEY:
            return TextView(a) == TextView(b);
        case PLIST_DATA: {
            std::uint64_t x = 0, y = 0;
            const char* xd = plist_get_data_ptr(a, &x);
            const char* yd = plist_get_data_ptr(b, &y);
            return x == y && (x == 0 || ::memcmp(xd, yd, x) == 0);
        }
        case PLIST_UID: {
            std::uint64_t x = 0, y = 0;
            plist_get_uid_val(a, &x);
            plist_get_uid_val(b, &y);
            return x == y;
        }
        case PLIST_ARRAY: {
            const std::uint32_t n = plist_array_get_size(a);
            if (n != plist_array_get_size(b)) return false;
            for (std::uint32_t i = 0; i < n; ++i) {
                if (!SameValue(plist_array_get_item(a, i), plist_array_get_item(b, i))) {
                    return false;
                }
            }
            return true;
        }
        case PLIST_DICT:
            return SameDictionary(a, b, nullptr);
        default:
            return false;
    }
}

// The bytes that will replace the file, checked by reading them back: libplist's writers have
// lost text before, and a file that does not hold what was meant must not replace one that does.
Result<std::string> Serialize(plist_t dictionary, const std::string& path) {
    const auto check = [&](Result<std::string> bytes) -> Result<std::string> {
        if (!bytes) return Failure{bytes.reason() + " for " + path};
        const PlistPtr reread = ParseDictionary(bytes.value());
        if (reread == nullptr) {
            return Failure{"cannot write " + path + ": the encoded preferences do not read back"};
        }
        std::string difference;
        if (!SameDictionary(dictionary, reread.get(), &difference)) {
            return Failure{"cannot write " + path + ": " + difference +
                           " would not read back as it is; the file is left as it was"};
        }
        return bytes;
    };
    if (AllTextIsUtf8(dictionary)) return check(EncodeBinary(dictionary));
    Result<std::string> xml = check(EncodeLatin1Xml(dictionary));
    if (xml) return xml;
    Result<std::string> raw = check(EncodeBinaryWithRawText(dictionary));
    return raw ? raw : xml;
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
    return std::string(TextView(node));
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
    // Why values could not be set, told by the next Synchronize.
    std::vector<std::string> refused;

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

    // A property-list key or string ends at its first NUL byte in libplist, so a text holding one
    // is refused rather than stored cut short.
    bool Refuses(const std::string& path, std::string_view key, std::string_view value) {
        const char* what = key.find('\0') != std::string_view::npos     ? "its name"
                           : value.find('\0') != std::string_view::npos ? "its text"
                                                                        : nullptr;
        if (what == nullptr) return false;
        std::string name(key);
        std::replace(name.begin(), name.end(), '\0', ' ');
        refused.push_back("cannot store the key \"" + name + "\" in " + path + ": " + what +
                          " holds a NUL byte, which a property-list string cannot carry");
        return true;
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
    if (impl_->Refuses(path_, key, {})) return;
    impl_->Set(key, plist_new_uint(static_cast<std::uint64_t>(value)));
}

void DefaultsStore::SetString(std::string_view key, std::string_view value) {
    if (impl_->Refuses(path_, key, value)) return;
    impl_->Set(key, plist_new_string(std::string(value).c_str()));
}

Status DefaultsStore::Synchronize() {
    Status written = WritePending();
    if (!written) return written;
    if (impl_->refused.empty()) return {};
    // Each refusal is told once; the keys that could be stored were.
    std::string reason = impl_->refused.front();
    if (impl_->refused.size() > 1) {
        reason += " (and " + std::to_string(impl_->refused.size() - 1) + " more)";
    }
    impl_->refused.clear();
    return Failure{reason};
}

Status DefaultsStore::WritePending() {
    Impl& d = *impl_;
    if (plist_dict_get_size(d.pending.get()) == 0) return {};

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
        case DiskKind::kMissing:
        case DiskKind::kDictionary:
        case DiskKind::kUnreadable:
            break;
    }

    PlistPtr merged = std::move(disk.dictionary);
    ForEachItem(d.pending.get(), [&merged](const char* name, plist_t value) {
        plist_dict_set_item(merged.get(), name, plist_copy(value));
    });
    Result<std::string> bytes = Serialize(merged.get(), path_);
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
    d.pending = NewDictionary();

    UniqueFd folder(::open(d.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return ErrnoFailure("cannot open the folder", d.folder, errno);
    // Some file systems cannot flush a folder (EINVAL); the rename is as durable as they allow.
    if (::fsync(folder.get()) != 0 && errno != EINVAL) {
        return ErrnoFailure("cannot flush the folder", d.folder, errno);
    }
    return {};
}

}  // namespace kelvary
