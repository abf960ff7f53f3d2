#pragma once
// Percent-escaping of file paths, as trash info files and file addresses carry them: file names
// are bytes in no particular encoding, and every byte must survive the round trip.

#include <string>
#include <string_view>

namespace kelvary {

// Every byte except the unreserved characters (A-Z a-z 0-9 - . _ ~) and "/" as %XX.
std::string EscapePath(std::string_view raw);
// %XX back to the byte; anything that is not a valid escape stays as it is.
std::string UnescapePath(std::string_view escaped);

}  // namespace kelvary
