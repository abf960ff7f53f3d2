#pragma once
// The binary property-list form ("bplist00"): objects, then a table of their offsets, then a
// 32-byte trailer naming the table, the widths of offsets and references, and the root.

#include <optional>
#include <string>
#include <string_view>

#include "defaults/plist_value.h"

namespace kelvary::plist {

// The bytes start with "bplist00". Every offset, length and reference is checked against the
// bytes; a reference cycle, or nesting deeper than kMaxDepth, makes the file unparseable.
ReadResult ReadBinary(std::string_view bytes);

// Linear in the size of the tree: each node is written once however often it is shared, offsets
// and references are as wide as the object count needs. Nothing when the program was asked to
// end before the bytes were ready.
std::optional<std::string> WriteBinary(const NodePtr& root);

}  // namespace kelvary::plist
