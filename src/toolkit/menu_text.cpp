/*
 * Splits a menu item's text at its first tab into a title and a key hint, then cuts the hint at
 * each "+" and feeds the tokens one by one into a single KeyEquivalent. Each token sets a
 * modifier, names a function key or becomes the lower-case key. Letters are folded by fixed
 * code-point ranges, so the result does not depend on the locale.
 */
#include "toolkit/menu_text.h"

#include <cstdint>

namespace kelvary {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// "F1".."F12" in any case, written back as "F5"; anything else (F0, F13, F05) is not one.
std::string FunctionKeyName(std::string_view token) {
    // Three characters at most also keeps the number below to two digits, so it cannot overflow.
    if (token.size() < 2 || token.size() > 3 || (token[0] != 'F' && token[0] != 'f')) return {};
    int number = 0;
    for (std::size_t i = 1; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return {};
        number = number * 10 + (token[i] - '0');
    }
    if (token[1] == '0' || number < 1 || number > 12) return {};
    return "F" + std::to_string(number);
}

// For input below 0x800 the result also stays below 0x800, which LowerCaseKey relies on when it
// writes exactly two bytes back.
char32_t LowerCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c < 0xC0) return c;
    // 0xD7 is the multiplication sign and 0x3A2 is unassigned, so both gaps are left out of the
    // ranges.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    // Latin Extended-A pairs its capitals with the following code point, except U+0130, whose
    // lower case is two characters and is left alone.
    if ((c >= 0x100 && c <= 0x137 && c % 2 == 0 && c != 0x130) ||
        (c >= 0x139 && c <= 0x148 && c % 2 == 1) || (c >= 0x14A && c <= 0x177 && c % 2 == 0) ||
        (c >= 0x179 && c <= 0x17E && c % 2 == 1)) {
        return c + 1;
    }
    if (c == 0x178) return 0xFF;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    return c;
}

// Lower case of the letters a key can carry (Latin, Greek, Cyrillic); anything else, including a
// byte that is not well-formed UTF-8, passes unchanged.
std::string LowerCaseKey(std::string_view token) {
    std::string out;
    out.reserve(token.size());
    for (std::size_t i = 0; i < token.size();) {
        const auto lead = static_cast<unsigned char>(token[i]);
        if (lead < 0x80) {
            out += static_cast<char>(LowerCase(lead));
            ++i;
            continue;
        }
        // Only two-byte sequences hold letters that change; longer ones are copied whole.
        const bool two_byte = (lead & 0xE0) == 0xC0 && i + 1 < token.size() &&
                              (static_cast<unsigned char>(token[i + 1]) & 0xC0) == 0x80;
        // Longer sequences pass through here byte by byte, since their continuation bytes fail the
        // lead test too.
        if (!two_byte) {
            out += token[i];
            ++i;
            continue;
        }
        const char32_t c = (static_cast<char32_t>(lead & 0x1F) << 6) |
                           (static_cast<unsigned char>(token[i + 1]) & 0x3F);
        const char32_t lower = LowerCase(c);
        // The lead byte can change as well: D0 A0 is U+0420, lowered to U+0440, written as D1 80.
        out += static_cast<char>(0xC0 | (lower >> 6));
        out += static_cast<char>(0x80 | (lower & 0x3F));
        i += 2;
    }
    return out;
}

void ApplyToken(std::string_view token, KeyEquivalent& key) {
    // An empty token comes from a doubled or trailing "+", so "CMD++" sets command and leaves the
    // key empty.
    if (token.empty()) return;
    if (EqualsIgnoringCase(token, "CMD")) {
        key.command = true;
    } else if (EqualsIgnoringCase(token, "SHIFT")) {
        key.shift = true;
    } else if (EqualsIgnoringCase(token, "ALT")) {
        key.alt = true;
    } else if (EqualsIgnoringCase(token, "CTRL")) {
        key.control = true;
    } else if (std::string function_key = FunctionKeyName(token); !function_key.empty()) {
        key.key = function_key;
    } else {
        key.key = LowerCaseKey(token);
    }
}

}  // namespace

MenuItemText ParseMenuItemText(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (const char c : text) {
        if (c != '&') cleaned += c;
    }

    MenuItemText item;
    const std::size_t tab = cleaned.find('\t');
    if (tab == std::string::npos) {
        item.title = cleaned;
        return item;
    }
    item.title = cleaned.substr(0, tab);
    // This view points into cleaned, which must stay unchanged until the loop ends.
    std::string_view hint = std::string_view(cleaned).substr(tab + 1);
    while (true) {
        const std::size_t plus = hint.find('+');
        // With no "+" left, substr takes the whole rest, so the last token is applied before the
        // loop breaks. "Save &As\tShift+Cmd+S" gives the title "Save As", shift, command and the
        // key "s".
        ApplyToken(hint.substr(0, plus), item.key);
        if (plus == std::string_view::npos) break;
        hint.remove_prefix(plus + 1);
    }
    return item;
}

}  // namespace kelvary
