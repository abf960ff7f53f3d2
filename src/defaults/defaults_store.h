#pragma once
// The user-defaults store: the program's preferences as a property-list file.
//
// Values set here are held in memory until Synchronize() writes them. Synchronize replaces the
// file atomically (temporary file, fsync, rename) and merges: it reads what is on disk at that
// moment and lays only the keys changed here over it, so a change another program made to another
// key is never lost. A file changed on disk since it was last read is read again before the next
// read. The file is read as XML or binary and written as binary; only while some key or string in
// it is not UTF-8 (another program's Latin-1 text, say) is it written as XML declared ISO-8859-1,
// which carries those bytes as they are; when that XML cannot carry some other value of the file
// (a fraction of a second, a UID, the sign of a zero or a NaN), as binary with those bytes under
// the ASCII marker, which libplist reads back byte for byte. Every write is read back before it
// replaces the file, and one that would not read back as meant fails, leaving the file as it was.
//
// Bad input loses nothing: a file that cannot be parsed reads as empty, and before the first write
// over it, it is kept beside itself under a new name. A directory where the file should be reads
// as empty and is never replaced.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace kelvary {

class DefaultsStore {
public:
    explicit DefaultsStore(std::string path);
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;
    ~DefaultsStore();

    // An integer as it is, a boolean as 0/1, a real truncated, a string by its leading integer;
    // anything else, or a missing key, 0.
    std::int64_t IntegerForKey(std::string_view key);
    // A string as it is, a number as its decimal text; anything else, or a missing key, empty.
    std::string StringForKey(std::string_view key);

    // A key or text holding a NUL byte is refused and left as it was; the next Synchronize says so.
    void SetInteger(std::string_view key, std::int64_t value);
    void SetString(std::string_view key, std::string_view value);

    // Writes the changed keys; reports why it could not, or which values were refused since the
    // last call (the other keys are written all the same).
    Status Synchronize();

    const std::string& path() const { return path_; }
    // Where an unreadable file was kept aside before it was replaced, if that happened.
    const std::optional<std::string>& kept_aside_path() const { return kept_aside_; }

private:
    Status WritePending();

    struct Impl;
    std::string path_;
    std::optional<std::string> kept_aside_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvary
