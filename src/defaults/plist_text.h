#pragma once
// Text conversions both property-list forms need.

#include <string>
#include <string_view>

namespace kelvary::plist {

void AppendUtf8(std::string& out, char32_t code);

// UTF-16 code units (two bytes each, in the given order) as UTF-8; false for a lone surrogate or
// an odd number of bytes, which no strict reader takes.
bool Utf16ToUtf8(std::string_view bytes, bool big_endian, std::string* out);

// Well-formed UTF-8 as UTF-16BE.
std::string Utf8ToUtf16Be(std::string_view text);

}  // namespace kelvary::plist
