#pragma once
// How the store hands a stored value of any type to a program that asks for an integer or for
// text, and how it takes the program's text in. Pure functions of their arguments.

#include <cstdint>
#include <string>
#include <string_view>

#include "defaults/plist_value.h"

namespace kelvary {

// Optional blanks, an optional sign and the digits after them; nothing else is looked at. A value
// beyond the 64-bit range stops at its end of the range.
std::int64_t LeadingInteger(std::string_view text);

// Towards zero; NaN is 0, and a real beyond the 64-bit range stops at its end of the range.
std::int64_t TruncatedReal(double real);

// An integer as it is, a boolean as 0/1, a real truncated, a string by its leading integer;
// anything else 0.
std::int64_t IntegerOfValue(const plist::Node& node);

// A string as it is, a number as its decimal text (a real in its shortest exact form), a boolean
// as "1"/"0"; anything else empty.
std::string TextOfValue(const plist::Node& node);

// UTF-8 as it is; a byte that is no part of a UTF-8 character becomes the Latin-1 character it
// would be.
std::string StoredText(std::string_view text);

}  // namespace kelvary
