#pragma once
// The user-defaults store: the program's preferences as a property-list file.
//
// Values set here are held in memory until Synchronize() writes them. Synchronize replaces the
// file atomically (temporary file, fsync, rename) and merges: it reads what is on disk at that
// moment and lays only the keys changed here over it, so a change another program made to another
// key is never lost. A file changed on disk since it was last read is read again before the next
// read. The file is read as XML or binary and written as binary by the store's own codec
// (plist_binary.h, plist_xml.h), which carries every value as the file held it: other programs'
// keys keep their values byte for byte and their reals bit for bit, text may hold NUL characters,
// UIDs reach 2^64-1. Every write is read back before it replaces the file, and one that would not
// read back as meant fails, leaving the file as it was.
//
// Bad input loses nothing: a file that cannot be parsed reads as empty, and before the first write
// over it, it is kept beside itself under a new name. A directory where the file should be reads
// as empty and is never replaced. Reading or writing a huge file gives up as soon as the program
// is asked to end (base/ending.h): the file is then neither taken as unreadable nor replaced.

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

    // Text is UTF-8; a byte of it that is no part of a UTF-8 character is stored as the Latin-1
    // character it would be, so every reader of the file sees the same text.
    void SetInteger(std::string_view key, std::int64_t value);
    void SetString(std::string_view key, std::string_view value);

    // Writes the changed keys; reports why it could not (they stay pending).
    Status Synchronize();

    const std::string& path() const { return path_; }
    // Where an unreadable file was kept aside before it was replaced, if that happened.
    const std::optional<std::string>& kept_aside_path() const { return kept_aside_; }

private:
    struct Impl;
    std::string path_;
    std::optional<std::string> kept_aside_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvary
