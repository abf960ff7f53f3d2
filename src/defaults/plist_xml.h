#pragma once
// The XML property-list form, read only (the store writes the binary form). The text may be
// UTF-8, UTF-16 with a byte-order mark, ISO-8859-1, Windows-1252 or US-ASCII, as its declaration
// says; every string read is UTF-8.

#include <string_view>

#include "defaults/plist_value.h"

namespace kelvary::plist {

// Whether the bytes start as an XML property list does (after an optional byte-order mark).
bool LooksLikeXml(std::string_view bytes);

ReadResult ReadXml(std::string_view bytes);

}  // namespace kelvary::plist
