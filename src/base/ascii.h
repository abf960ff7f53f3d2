#pragma once
// Comparisons of the ASCII letters alone, as protocol names and encoding labels are compared:
// independent of the locale the program runs in.

#include <cstddef>
#include <string_view>

namespace kelvary::ascii {

constexpr char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

}  // namespace kelvary::ascii
