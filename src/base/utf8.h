#pragma once
// Strict UTF-8: what is a well-formed character and what is not. Overlong forms, surrogates,
// values past U+10FFFF, stray continuation bytes and cut-off sequences are not. Header-only, so
// the Trash engine and its tool use it without linking the Toolkit.

#include <cstddef>
#include <string_view>

namespace kelvary::utf8 {

struct Char {
    std::size_t length = 0;  // bytes; 0 when the bytes there are not a well-formed character
    char32_t code = 0;
};

// The character at byte `at` of `text` (at < text.size()).
constexpr Char CharAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {1, lead};
    std::size_t length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
    } else {
        return {};
    }
    if (text.size() - at < length) return {};
    char32_t code = lead & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0U) != 0x80) return {};
        code = (code << 6) | (next & 0x3FU);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {length, code};
}

constexpr bool IsValid(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CharAt(text, at).length;
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace kelvary::utf8
