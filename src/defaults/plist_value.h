#pragma once
// A property list as a tree of values, as the readers of both file forms build it and the binary
// writer writes it. Nodes are shared and never changed once made: a binary file may name one
// object from many places, and holding it once keeps a file that does so from growing in memory
// with every reference. A value keeps exactly what the file held, so writing it back loses
// nothing: an integer all 128 bits of the widest form, a real its bits and its width, a date its
// bits.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvary::plist {

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Null {
    bool operator==(const Null&) const = default;
};

// Two's complement over 128 bits, the widest integer writers use. The binary form has wider ones
// still (32 bytes and more, which plistlib reads): those keep all their bytes in `wide`, and
// `high` and `low` hold their last 128 bits.
struct Integer {
    std::int64_t high = 0;
    std::uint64_t low = 0;
    std::string wide;
    bool operator==(const Integer&) const = default;

    static Integer Of(std::int64_t value) {
        return Integer{value < 0 ? -1 : 0, static_cast<std::uint64_t>(value), {}};
    }
    // Whether the value is one of std::int64_t's.
    bool FitsInt64() const {
        return wide.empty() && high == (static_cast<std::int64_t>(low) < 0 ? -1 : 0);
    }
};

struct Real {
    std::uint64_t bits = 0;  // of a float when width is 4, of a double when it is 8
    std::uint8_t width = 8;
    bool operator==(const Real&) const = default;
    double Value() const;
};

// Seconds since 2001-01-01 00:00:00 UTC, the bits of a double.
struct Date {
    std::uint64_t bits = 0;
    bool operator==(const Date&) const = default;
};

struct Uid {
    std::uint64_t value = 0;
    bool operator==(const Uid&) const = default;
};

struct Data {
    std::string bytes;
    bool operator==(const Data&) const = default;
};

// UTF-8 text. Only a binary string under the ASCII marker can hold bytes that are not ASCII (no
// strict reader accepts such a file, but the bytes are another program's all the same): it is
// marked so, and written back under that marker as the same bytes.
struct String {
    std::string text;
    bool raw_ascii = false;
    bool operator==(const String&) const = default;
};

struct Array {
    std::vector<NodePtr> items;
};

// In the file's order, each key once. A key is a node of its own (always a String), so a file
// that names one long key from many dictionaries holds it once.
struct Dict {
    struct Item {
        NodePtr key;
        NodePtr value;
        const String& name() const;
    };
    std::vector<Item> items;

    const NodePtr* Find(std::string_view key) const;
};

struct Node {
    std::variant<Null, bool, Integer, Real, Date, Uid, Data, String, Array, Dict> value;
};

template <class T>
NodePtr Make(T value) {
    return std::make_shared<const Node>(Node{std::move(value)});
}

inline const String& Dict::Item::name() const {
    return std::get<String>(key->value);
}

inline const NodePtr* Dict::Find(std::string_view key) const {
    for (const Item& item : items) {
        if (item.name().text == key) return &item.value;
    }
    return nullptr;
}

// The nesting neither reader goes beyond: a deeper file is one they cannot read.
inline constexpr unsigned kMaxDepth = 512;

enum class ReadOutcome {
    kParsed,
    kUnparseable,
    // The program was asked to end before the reading was done; the file is neither read nor
    // unreadable.
    kGaveUp,
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::kUnparseable;
    NodePtr root;
};

// Reads either form, told apart by how the bytes start.
ReadResult Read(std::string_view bytes);

// Whether the two trees hold the same values, reals, dates and every byte of text included.
// Nothing when the program was asked to end before the comparison was done.
enum class Sameness { kSame, kDifferent, kGaveUp };
Sameness Compare(const NodePtr& a, const NodePtr& b);

// How many objects go by between two looks at whether the program is asked to end.
inline constexpr std::uint32_t kObjectsBetweenEndingChecks = 4096;

}  // namespace kelvary::plist
