/*
 * Text routines that take positions and counts in UTF-8 characters but work on bytes. DecodeAt
 * sets the character boundaries: ByteOffset uses it to turn a 1-based position into a byte offset,
 * and FindFrom to accept whole-character matches, so searching, counting, replacing and cutting
 * agree on what a character is, malformed bytes included. The number readers work on ASCII bytes,
 * read a leading number, ignore what follows it, and answer 0 when there is none.
 */
#include "toolkit/text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelvary::text {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct Decoded {
    std::size_t length;  // bytes taken from the input, at least 1
    bool valid;
};

// One character at byte i. A malformed sequence counts as one character per maximal subpart
// (the bytes that could still have begun a well-formed sequence), so counting and decoding agree
// with how many U+FFFD replacements the decoder writes.
Decoded DecodeAt(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {1, true};

    std::size_t needed = 0;
    // The range allowed for the second byte, which some lead bytes narrow below. From the third
    // byte on the full continuation range applies, hence the reset in the loop.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        // Stray continuation bytes land here, as do C0, C1 and F5 to FF, which begin no
        // well-formed character.
        return {1, false};
    }

    std::size_t taken = 1;
    for (std::size_t k = 0; k < needed; ++k) {
        if (i + taken >= s.size()) return {taken, false};
        const unsigned char next = byte(i + taken);
        // The offending byte is not taken, as it may begin a character itself: E2 82 41 gives a
        // malformed character of two bytes, then "A".
        if (next < low || next > high) return {taken, false};
        low = 0x80;
        high = 0xBF;
        ++taken;
    }
    return {taken, true};
}

// Byte offset of character position (1-based); s.size() when the position is past the end.
std::size_t ByteOffset(std::string_view s, std::size_t position) {
    std::size_t offset = 0;
    for (std::size_t p = 1; p < position && offset < s.size(); ++p) {
        offset += DecodeAt(s, offset).length;
    }
    return offset;
}

// The next occurrence of needle that is a run of whole characters of s, at or after byte from.
// from must itself be a boundary. A needle ending inside a character (only a malformed needle
// can) would otherwise match part of it, and the search after that match would start inside it.
std::size_t FindFrom(std::string_view s, std::string_view needle, std::size_t from) {
    // An empty needle counts as found nowhere. Otherwise the loops in CountOccurrences and
    // ReplaceAll would stay at one place forever.
    if (needle.empty()) return std::string_view::npos;
    std::size_t boundary = from;
    while (true) {
        const std::size_t hit = s.find(needle, from);
        if (hit == std::string_view::npos) return hit;
        while (boundary < hit) boundary += DecodeAt(s, boundary).length;
        // The boundary walk oversteps a hit that starts inside a character. With the bytes C3 A9
        // and the needle A9, the hit is at 1 but the boundary goes from 0 to 2, so the search
        // resumes at 2.
        if (boundary == hit) {
            std::size_t end = hit;
            while (end < hit + needle.size()) end += DecodeAt(s, end).length;
            if (end == hit + needle.size()) return hit;
            // The hit began on a boundary but ended inside a character. Stepping past that first
            // character moves the search forward.
            boundary += DecodeAt(s, boundary).length;
        }
        from = boundary;
    }
}

std::size_t SkipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

std::optional<int> DigitValue(char c, int base) {
    // Starting at base makes a character that is no digit fail the test below, as does a digit too
    // large for the base, such as "a" in base 10.
    int v = base;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < base) return v;
    return std::nullopt;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::size_t Length(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += DecodeAt(s, i).length) ++count;
    return count;
}

std::size_t Find(std::string_view haystack, std::string_view needle, std::size_t start) {
    if (start < 1) start = 1;
    const std::size_t from = ByteOffset(haystack, start);
    const std::size_t hit = FindFrom(haystack, needle, from);
    if (hit == std::string_view::npos) return 0;
    // Characters, not bytes, are counted up to the hit: for "l" in "héllo" from 1 the hit is at
    // byte 3, "hé" has 2 characters, and the answer is 3.
    return start + Length(haystack.substr(from, hit - from));
}

std::size_t CountOccurrences(std::string_view s, std::string_view needle) {
    std::size_t count = 0;
    // The search resumes behind the match, so matches do not overlap: "aa" occurs once in "aaa".
    for (std::size_t at = FindFrom(s, needle, 0); at != std::string_view::npos;
         at = FindFrom(s, needle, at + needle.size())) {
        ++count;
    }
    return count;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t done = 0;
    // The search runs over s and not over out, so inserted text is not replaced again: "aa" with
    // "a" replaced by "aa" gives "aaaa".
    for (std::size_t at = FindFrom(s, from, 0); at != std::string_view::npos;
         at = FindFrom(s, from, done)) {
        out.append(s.substr(done, at - done));
        out.append(to);
        done = at + from.size();
    }
    out.append(s.substr(done));
    return out;
}

std::string Insert(std::string_view s, std::string_view insertion, std::size_t position) {
    // Position 0 and position 1 both insert at the front, and a position past the end appends.
    const std::size_t at = ByteOffset(s, position);
    std::string out;
    out.reserve(s.size() + insertion.size());
    out.append(s.substr(0, at));
    out.append(insertion);
    out.append(s.substr(at));
    return out;
}

std::string Mid(std::string_view s, std::size_t start, std::size_t count) {
    // Start 0 is read as 1 without shortening count.
    if (start < 1) start = 1;
    const std::size_t from = ByteOffset(s, start);
    std::size_t to = from;
    for (std::size_t taken = 0; taken < count && to < s.size(); ++taken) {
        to += DecodeAt(s, to).length;
    }
    return std::string(s.substr(from, to - from));
}

std::string Field(std::string_view s, std::string_view separator, std::size_t n) {
    if (n < 1) return {};
    std::size_t begin = 0;
    for (std::size_t field = 1;; ++field) {
        const std::size_t end = FindFrom(s, separator, begin);
        if (field == n) {
            return std::string(
                s.substr(begin, end == std::string_view::npos ? s.npos : end - begin));
        }
        // Too few fields give an empty string, just as an empty field does: in "a,,b" both field 2
        // and field 4 are empty. An empty separator leaves the whole text as field 1.
        if (end == std::string_view::npos) return {};
        begin = end + separator.size();
    }
}

std::string TrimSpaces(std::string_view s) {
    // Only the space character is trimmed; tabs and line breaks stay.
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix);
}

std::int64_t IntegerValue(std::string_view s) {
    std::size_t i = SkipBlanks(s, 0);
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    // The sign comes before the base prefix: "-%101" is -5 and "$ff" is 255, but "$-5" stops at
    // the minus and gives 0.
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i < s.size() && s[i] == '%') {
        base = 2;
        ++i;
    }

    // Accumulated as a magnitude that may reach one past the largest positive value, so the most
    // negative number reads exactly; beyond that the value saturates.
    constexpr std::uint64_t kMaxMagnitude =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    std::uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const std::optional<int> digit = DigitValue(s[i], base);
        if (!digit) break;
        const auto b = static_cast<std::uint64_t>(base);
        const auto d = static_cast<std::uint64_t>(*digit);
        // Dividing first tells whether the next digit still fits, without overflowing the product.
        // Once the cap is reached, further digits leave it there.
        magnitude = magnitude > (kMaxMagnitude - d) / b ? kMaxMagnitude : magnitude * b + d;
    }
    if (negative) {
        // The cap is 2^63, which has no positive signed counterpart to negate, so the minimum is
        // returned directly.
        return magnitude == kMaxMagnitude ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude >= kMaxMagnitude ? std::numeric_limits<std::int64_t>::max()
                                      : static_cast<std::int64_t>(magnitude);
}

double DecimalValue(std::string_view s) {
    // Scanned by hand rather than with strtod so that the decimal point is always "." whatever
    // locale the desktop runs in, and so that "inf" or "nan" never read as numbers.
    std::size_t i = SkipBlanks(s, 0);
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    // The sign stays outside the parsed part, because from_chars refuses a leading plus.
    const std::size_t number_begin = i;
    std::size_t integer_digits = 0;
    std::size_t fraction_digits = 0;
    // Needed only when the value is out of range, to tell too large from too small. "123.4" gives
    // 3 and "0.05" gives -1.
    std::int64_t magnitude = 0;  // decimal exponent of the leading significant digit, roughly
    bool significant = false;
    while (i < s.size() && IsDigit(s[i])) {
        if (s[i] != '0') significant = true;
        if (significant) ++magnitude;
        ++integer_digits;
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        std::size_t j = i + 1;
        while (j < s.size() && IsDigit(s[j])) {
            if (!significant && s[j] != '0') {
                significant = true;
            } else if (!significant) {
                --magnitude;
            }
            ++fraction_digits;
            ++j;
        }
        // "5." and ".5" are numbers, but a point without digits on either side is not.
        if (integer_digits + fraction_digits > 0) i = j;
    }
    if (integer_digits + fraction_digits == 0) return 0.0;

    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        bool exponent_negative = false;
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) {
            exponent_negative = s[j] == '-';
            ++j;
        }
        // The exponent belongs to the number only if it has a digit: "2e+" reads as 2.
        if (j < s.size() && IsDigit(s[j])) {
            std::int64_t exponent = 0;
            for (; j < s.size() && IsDigit(s[j]); ++j) {
                // Digits past this bound are skipped, so a long exponent cannot overflow the
                // integer.
                if (exponent < 100000) exponent = exponent * 10 + (s[j] - '0');
            }
            magnitude += exponent_negative ? -exponent : exponent;
            i = j;
        }
    }

    double value = 0.0;
    const std::string_view number = s.substr(number_begin, i - number_begin);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // from_chars reports both extremes with the same error and leaves value untouched. "1e999"
        // has magnitude 1000 and becomes infinity; "1e-999" has -998 and becomes 0.
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

std::string FromUtf8Bytes(std::string_view bytes) {
    // The text ends at the first NUL, and bytes behind it are dropped.
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = DecodeAt(bytes, i);
        if (d.valid) {
            out.append(bytes.substr(i, d.length));
        } else {
            // One replacement stands for the whole malformed run, so Length gives the same count
            // before and after for input without a NUL.
            out.append(kReplacementCharacter);
        }
        i += d.length;
    }
    return out;
}

}  // namespace kelvary::text
