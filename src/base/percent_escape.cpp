/*
 * Turns path bytes into %XX text and back; "%" is itself escaped, so unescaping what EscapePath
 * made gives the original bytes.
 */
#include "base/percent_escape.h"

namespace kelvary {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string EscapePath(std::string_view raw) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size() + raw.size() / 4);
    for (const char ch : raw) {
        // Plain char may be signed, and a negative value shifted below would index outside kHex;
        // as unsigned, 0xC3 gives 12 and 3, so "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c) || c == '/') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        }
    }
    return out;
}

std::string UnescapePath(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // Both digits must lie inside the text: "%41" passes with 2 < 3, while a trailing "%4" is
        // copied as it stands.
        if (escaped[i] == '%' && i + 2 < escaped.size()) {
            const int high = HexValue(escaped[i + 1]);
            const int low = HexValue(escaped[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // With the loop's own step this skips the whole escape, so a decoded "%" is not
                // read again: "%2541" becomes "%41", not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(escaped[i]);
    }
    return out;
}

}  // namespace kelvary
