/*
 * Reads stored property-list nodes as integers or text, and mends incoming text so that it is
 * valid UTF-8. IntegerOfValue and TextOfValue test the node for one type after another and fall
 * through to 0 or an empty string. IntegerOfValue hands strings to LeadingInteger and reals to
 * TruncatedReal, which both stop at the ends of the 64-bit range instead of overflowing.
 * StoredText works the other way, on text coming in.
 */
#include "defaults/value_coercion.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <variant>

#include "base/utf8.h"
#include "defaults/plist_text.h"

namespace kelvary {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::int64_t LeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a negative number, which reaches the minimum without overflowing.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. The division rounds
        // towards zero: at -922337203685477580 a next digit 8 passes and gives exactly the
        // minimum, while 9 makes the limit -922337203685477579 and stops there.
        if (value < (kMin + digit) / 10) {
            value = kMin;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart, so negating it would overflow;
    // "9223372036854775808" without a minus sign ends at the maximum.
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::int64_t TruncatedReal(double real) {
    if (std::isnan(real)) return 0;
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // A double cannot hold 2^63 - 1, so the bound is 2^63 itself, which is already too big. -2^63
    // does fit, hence the strict comparison below. Casting a real outside these bounds would be
    // undefined.
    if (real >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (real < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(real);
}

std::int64_t IntegerOfValue(const plist::Node& node) {
    if (const auto* i = std::get_if<plist::Integer>(&node.value)) {
        return static_cast<std::int64_t>(i->low);
    }
    if (const auto* b = std::get_if<bool>(&node.value)) return *b ? 1 : 0;
    if (const auto* r = std::get_if<plist::Real>(&node.value)) return TruncatedReal(r->Value());
    if (const auto* s = std::get_if<plist::String>(&node.value)) return LeadingInteger(s->text);
    return 0;
}

std::string TextOfValue(const plist::Node& node) {
    if (const auto* s = std::get_if<plist::String>(&node.value)) return s->text;
    if (const auto* i = std::get_if<plist::Integer>(&node.value)) {
        return std::to_string(static_cast<std::int64_t>(i->low));
    }
    if (const auto* b = std::get_if<bool>(&node.value)) return *b ? "1" : "0";
    if (const auto* r = std::get_if<plist::Real>(&node.value)) {
        char text[64];
        // No terminator is written, so the string is built from the two pointers. The shortest
        // form of a double takes at most 24 characters.
        const auto [end, ec] = std::to_chars(text, text + sizeof text, r->Value());
        return ec == std::errc() ? std::string(text, end) : std::string();
    }
    return {};
}

// Text the program hands over is UTF-8 but for any stray byte: every reader of the file then sees
// the same text, where bytes that are no character would make strict readers refuse the whole file.
std::string StoredText(std::string_view text) {
    if (utf8::IsValid(text)) return std::string(text);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Char c = utf8::CharAt(text, at);
        // Length 0 means no character starts here: one byte is converted and skipped, so the loop
        // still advances. The unsigned cast keeps byte 0xE9 as 233 where char is signed.
        if (c.length == 0) {
            plist::AppendUtf8(out, static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            out.append(text, at, c.length);
            at += c.length;
        }
    }
    return out;
}

}  // namespace kelvary
