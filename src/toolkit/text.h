#pragma once
// Text helpers on UTF-8 strings. Characters are counted as Unicode code points; positions are
// 1-based as the application's routines count them.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvary::text {

std::size_t Length(std::string_view s);
// Position of the first occurrence of needle at or after character start; 0 when absent.
std::size_t Find(std::string_view haystack, std::string_view needle, std::size_t start = 1);
std::size_t CountOccurrences(std::string_view s, std::string_view needle);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Inserts before character position (1-based); past the end appends.
std::string Insert(std::string_view s, std::string_view insertion, std::size_t position);
// Characters from start (1-based), at most count of them (npos: to the end).
std::string Mid(std::string_view s, std::size_t start, std::size_t count = std::string_view::npos);
// Field n (1-based) of s split at every occurrence of separator; empty when there is no field n.
std::string Field(std::string_view s, std::string_view separator, std::size_t n);
// Removes leading and trailing U+0020 only.
std::string TrimSpaces(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
// Integer value: optional leading blanks, sign, "$" for base 16 or "%" for base 2; stops at the
// first character that does not belong; 0 when there is no number.
std::int64_t IntegerValue(std::string_view s);
// Decimal value, stopping at the first character that does not belong; 0 when none.
double DecimalValue(std::string_view s);
// Bytes to text: decoding stops at the first NUL byte; malformed sequences become U+FFFD.
std::string FromUtf8Bytes(std::string_view bytes);

}  // namespace kelvary::text
