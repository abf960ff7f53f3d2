// The text helpers count in characters (code points, a malformed sequence counting as one per
// maximal subpart) and every routine that splits, searches or cuts text goes through them, on
// names and texts from files, the network and the desktop. Each helper is checked against the
// text cut into its characters: positions stay within the text, matches start on character
// boundaries and cover whole characters, lengths add up, and well-formed text stays well-formed.
//
// Input: the text, then, after NUL bytes, a needle, a replacement and two bytes that choose a
// position and a count.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "toolkit/text.h"

namespace {

using kelvary::fuzz::IsValidUtf8;
using kelvary::fuzz::Printable;
using kelvary::fuzz::Require;
namespace text = kelvary::text;
constexpr std::size_t npos = std::string_view::npos;

// offsets has one entry more than characters, and the views point into the text that was cut, so
// that text must outlive the Cut.
struct Cut {
    std::vector<std::string_view> characters;
    std::vector<std::size_t> offsets;  // byte offset of each character, then the size
};

// Takes one character at a time with Mid and moves on by its byte length, so the later checks rest
// on Mid and Length agreeing about a single character.
Cut CutIntoCharacters(std::string_view s) {
    Cut cut;
    std::size_t at = 0;
    while (at < s.size()) {
        const std::string first = text::Mid(s.substr(at), 1, 1);
        // An empty piece would leave at where it is, and the loop would never end.
        Require(!first.empty() && s.substr(at).starts_with(first),
                "a character is a non-empty piece of the text", Printable(s));
        Require(text::Length(first) == 1, "a character has length one", Printable(first));
        cut.characters.push_back(s.substr(at, first.size()));
        cut.offsets.push_back(at);
        at += first.size();
    }
    // The closing entry lets the end of the text be looked up like a character's start, and keeps
    // offsets non-empty for an empty text.
    cut.offsets.push_back(s.size());
    return cut;
}

// The index of the character that starts at byte b; the number of characters when none does.
std::size_t CharacterAt(const Cut& cut, std::size_t b) {
    std::size_t i = 0;
    while (i + 1 < cut.offsets.size() && cut.offsets[i] < b) ++i;
    // The end of the text gives characters.size(); a byte inside a character gives one more, which
    // MatchesAt rejects. For é followed by a, the offsets are 0, 2, 3: byte 3 gives 2 and byte 1
    // gives 3.
    return cut.offsets[i] == b ? i : cut.characters.size() + 1;
}

// True when needle is the run of whole characters starting with character i.
bool MatchesAt(std::string_view s, const Cut& cut, std::string_view needle, std::size_t i) {
    // Equal bytes are not enough, the match must also end on a boundary: the lone byte C3 is a
    // prefix of é (C3 A9) but ends at byte 1, inside the character. An empty needle matches
    // nowhere.
    return !needle.empty() && s.substr(cut.offsets[i]).starts_with(needle) &&
           CharacterAt(cut, cut.offsets[i] + needle.size()) <= cut.characters.size();
}

// Non-overlapping matches of whole characters, from the left.
std::vector<std::size_t> Matches(std::string_view s, const Cut& cut, std::string_view needle) {
    std::vector<std::size_t> found;  // character indices
    std::size_t i = 0;
    while (i < cut.characters.size()) {
        if (MatchesAt(s, cut, needle, i)) {
            found.push_back(i);
            // MatchesAt has just shown that this is a real index, and a non-empty needle moves it
            // forward. In aaa the needle aa is found at 0 only, as the search resumes at 2.
            i = CharacterAt(cut, cut.offsets[i] + needle.size());
        } else {
            ++i;
        }
    }
    return found;
}

// The range stops before to and is clipped to the characters there are; a from past the end gives
// an empty string, so callers may pass positions beyond the text.
std::string Join(const Cut& cut, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < cut.characters.size(); ++i) out += cut.characters[i];
    return out;
}

void CheckCharacters(std::string_view s, std::string_view needle, std::string_view to,
                     std::size_t position, std::size_t count) {
    const Cut cut = CutIntoCharacters(s);
    const std::size_t n = cut.characters.size();
    Require(text::Length(s) == n, "the length is the number of characters", Printable(s));
    Require(n <= s.size() && (n == 0) == s.empty(), "a length is at most the bytes", Printable(s));
    if (IsValidUtf8(s)) {
        std::size_t leads = 0;
        for (const char c : s) leads += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        Require(n == leads, "well-formed text has one character per code point", Printable(s));
    }

    // Mid, Insert.
    const std::size_t first = position < 1 ? 0 : position - 1;
    // npos is tested first because adding first to it could wrap round to a small number. Position
    // 2 with count 1 gives the range 1 to 2; position 10 in a text of three gives 9 to 3, which
    // Join turns into nothing.
    const std::size_t last = count == npos || first + count > n ? n : first + count;
    const std::string mid = text::Mid(s, position, count);
    Require(mid == Join(cut, first, last), "Mid takes whole characters from the position",
            Printable(s) + " at " + std::to_string(position) + " count " + std::to_string(count));
    Require(text::Mid(s, 1, first) + text::Mid(s, first + 1) == s,
            "the two sides of a position make the text", Printable(s));
    const std::string inserted = text::Insert(s, to, position);
    Require(inserted == Join(cut, 0, first) + std::string(to) + Join(cut, first, n),
            "Insert goes before the character at the position", Printable(s));

    // Find, CountOccurrences, ReplaceAll and Field against the matches found here.
    const std::size_t start = position < 1 ? 1 : position;
    const std::vector<std::size_t> all = Matches(s, cut, needle);
    std::size_t expected_find = 0;
    // Searched afresh rather than taken from all, since start may lie inside a match counted
    // there: aa in aaa from 2 is found at 2, while all holds only index 0. The result stays zero
    // when nothing matches.
    for (std::size_t i = start - 1; i < n; ++i) {
        if (MatchesAt(s, cut, needle, i)) {
            expected_find = i + 1;
            break;
        }
    }
    const std::size_t found = text::Find(s, needle, position);
    Require(found == expected_find,
            "Find gives the first match of whole characters at or after start",
            Printable(s) + " / " + Printable(needle) + " from " + std::to_string(position) + ": " +
                std::to_string(found) + " instead of " + std::to_string(expected_find));
    Require(text::CountOccurrences(s, needle) == all.size(),
            "CountOccurrences counts the matches of whole characters",
            Printable(s) + " / " + Printable(needle));

    std::string replaced;
    // One field exists before any separator, so a text without a match, or an empty needle, leaves
    // the whole text as field 1. Cutting a,,b at commas gives a, an empty field and b.
    std::vector<std::string> fields(1);
    std::size_t next = 0;
    for (const std::size_t m : all) {
        const std::string before = Join(cut, next, m);
        replaced += before;
        replaced += to;
        fields.back() += before;
        fields.emplace_back();
        next = CharacterAt(cut, cut.offsets[m] + needle.size());
    }
    replaced += Join(cut, next, n);
    fields.back() += Join(cut, next, n);
    const std::string got = text::ReplaceAll(s, needle, to);
    Require(got == replaced, "ReplaceAll replaces exactly the matches of whole characters",
            Printable(s) + " / " + Printable(needle) + " gave " + Printable(got));
    for (std::size_t k = 0; k <= fields.size(); ++k) {
        const std::string field = text::Field(s, needle, k + 1);
        const std::string expected = k < fields.size() ? fields[k] : std::string();
        Require(field == expected, "Field k is the text between the separators",
                Printable(s) + " / " + Printable(needle) + " field " + std::to_string(k + 1) +
                    ": " + Printable(field));
    }
    Require(text::Field(s, needle, 0).empty(), "there is no field 0");

    // Lengths add up only for well-formed pieces: taking x out of C3 x A9 brings two malformed
    // characters together as the single é.
    if (IsValidUtf8(s) && IsValidUtf8(needle) && IsValidUtf8(to)) {
        Require(IsValidUtf8(mid) && IsValidUtf8(inserted) && IsValidUtf8(got),
                "well-formed text stays well-formed", Printable(s));
        Require(text::Length(inserted) == n + text::Length(to), "insertion adds its length",
                Printable(s));
        if (!needle.empty()) {
            // Written as sums so that no unsigned subtraction can go below zero. Replacing X by yz
            // in aXbX gives 6 + 2 * 1 = 4 + 2 * 2.
            Require(text::Length(got) + all.size() * text::Length(needle) ==
                        n + all.size() * text::Length(to),
                    "replacement changes the length by the lengths replaced", Printable(s));
        }
    }

    // TrimSpaces: only U+0020, only at the ends.
    const std::string trimmed = text::TrimSpaces(s);
    const std::size_t lead = s.find_first_not_of(' ');
    // A text that is empty or all spaces has no lead, and substr would throw on npos. With lead at
    // 2 and the last other byte at 4, 4 - 2 + 1 = 3 bytes remain.
    const std::string_view expected_trim =
        lead == npos ? std::string_view() : s.substr(lead, s.find_last_not_of(' ') - lead + 1);
    Require(trimmed == expected_trim, "TrimSpaces removes the spaces at both ends", Printable(s));
}

void CheckBytes(std::string_view bytes) {
    const std::string decoded = text::FromUtf8Bytes(bytes);
    const std::string_view until_nul = bytes.substr(0, bytes.find('\0'));
    Require(IsValidUtf8(decoded), "decoded bytes are well-formed text", Printable(bytes));
    Require(decoded.find('\0') == std::string::npos, "decoding stops at NUL", Printable(bytes));
    Require(text::Length(decoded) == text::Length(until_nul),
            "one character per character of the bytes, replacements included", Printable(bytes));
    if (IsValidUtf8(until_nul)) {
        Require(decoded == until_nul, "well-formed bytes decode to themselves", Printable(bytes));
    }
}

void CheckNumbers(std::string_view s, const std::uint8_t* data, std::size_t size) {
    // Any text: no undefined behaviour, and a decimal value is never "not a number".
    (void)text::IntegerValue(s);
    Require(!std::isnan(text::DecimalValue(s)), "a decimal value is a number", Printable(s));

    // Numbers written out read back.
    std::int64_t integer = 0;
    std::memcpy(&integer, data, std::min(size, sizeof integer));
    // The spaces and the x check that reading skips blanks in front and stops at the first
    // character that is no digit.
    const std::string decimal = "  " + std::to_string(integer) + "x";
    Require(text::IntegerValue(decimal) == integer, "a decimal integer reads back", decimal);
    // Negating the smallest integer would overflow, so the subtraction is done unsigned: -1 gives
    // 1 and the minimum gives 2^63.
    const std::uint64_t magnitude =
        integer < 0 ? 0 - static_cast<std::uint64_t>(integer) : static_cast<std::uint64_t>(integer);
    char digits[80];
    for (const int base : {16, 2}) {
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude, base);
        Require(ec == std::errc(), "digits fit");
        // The sign stands before the base mark: -10 is written -$a and -%1010.
        const std::string written = std::string(integer < 0 ? "-" : "") + (base == 16 ? "$" : "%") +
                                    std::string(digits, end);
        Require(text::IntegerValue(written) == integer,
                "a hexadecimal or binary integer reads back", written);
    }

    double real = 0;
    std::memcpy(&real, data, std::min(size, sizeof real));
    if (std::isfinite(real)) {
        // Without a format, to_chars writes the shortest text that reads back to the same double,
        // so exact equality is the right test.
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, real);
        Require(ec == std::errc(), "digits fit");
        const std::string written(digits, end);
        Require(text::DecimalValue(written + " rest") == real, "a decimal number reads back",
                written);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckBytes(bytes);

    std::string_view parts[4];
    std::string_view rest = bytes;
    for (std::size_t k = 0; k < 4; ++k) {
        // The last part takes everything left, NUL bytes included, so a zero byte can serve as
        // position or count. Once the NULs run out, the remaining parts are empty.
        const std::size_t nul = k < 3 ? rest.find('\0') : npos;
        parts[k] = rest.substr(0, nul);
        rest = nul == npos ? std::string_view() : rest.substr(nul + 1);
    }
    const std::string_view s = parts[0];
    const std::string_view needle = parts[1];
    const std::string_view to = parts[2];
    const std::string_view choice = parts[3];
    const std::size_t position = choice.size() > 0 ? static_cast<unsigned char>(choice[0]) % 40 : 1;
    // A missing or 0xFF byte asks for everything to the end; otherwise the remainder is taken, so
    // 41 gives 1.
    const std::size_t count = choice.size() > 1 && static_cast<unsigned char>(choice[1]) != 0xFF
                                  ? static_cast<unsigned char>(choice[1]) % 40
                                  : npos;
    CheckCharacters(s, needle, to, position, count);
    CheckNumbers(s, data, size);
    return 0;
}
