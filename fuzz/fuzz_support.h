#pragma once
// What every fuzz target shares: a property that does not hold stops the run with a message that
// says which one, so a finding reads as more than an abort.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kelvary::fuzz {

// The bytes with everything outside printable ASCII as \xHH, for messages.
inline std::string Printable(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(ch);
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        }
    }
    return out;
}

[[noreturn]] inline void Fail(const char* property, const std::string& detail) {
    std::fprintf(stderr, "\nproperty failed: %s\n  %s\n", property, detail.c_str());
    std::abort();
}

inline void Require(bool holds, const char* property, const std::string& detail = {}) {
    if (!holds) Fail(property, detail);
}

// Well-formed UTF-8 as Unicode defines it (no overlong forms, no surrogates, nothing above
// U+10FFFF), written here independently of the text helpers under test.
inline bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        const unsigned char lead = b(i);
        std::size_t n = 0;
        unsigned min = 0;
        unsigned cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            n = 1;
            min = 0x80;
            cp = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            n = 2;
            min = 0x800;
            cp = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            n = 3;
            min = 0x10000;
            cp = lead & 0x07u;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((b(i + k) & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b(i + k) & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace kelvary::fuzz
