#include "toolkit/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace kelvary::text {
namespace {

using namespace std::string_literals;

TEST(TextTest, LengthCountsCodePoints) {
    EXPECT_EQ(Length(""), 0u);
    EXPECT_EQ(Length("abc"), 3u);
    EXPECT_EQ(Length("Grüße"), 5u);
    EXPECT_EQ(Length("⌃⌥⇧⌘K"), 5u);
    EXPECT_EQ(Length("😀a"), 2u);
    // Malformed input counts one character per replacement the decoder would write.
    EXPECT_EQ(Length("a\xE2\x8C"), 2u);
    EXPECT_EQ(Length("\xED\xA0\x80"), 3u);
}

TEST(TextTest, FindIsOneBasedInCharacters) {
    struct Case {
        std::string haystack, needle;
        std::size_t start, expected;
    };
    const Case cases[] = {
        {"hello", "l", 1, 3},   {"hello", "l", 4, 4}, {"hello", "z", 1, 0}, {"⌘⇧K⌘", "⌘", 2, 4},
        {"Grüße x", "x", 1, 7}, {"abc", "", 1, 0},    {"abc", "c", 10, 0},  {"abc", "abc", 1, 1},
        {"abc", "abcd", 1, 0},  {"abc", "a", 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(c.haystack, c.needle, c.start), c.expected)
            << c.haystack << " / " << c.needle << " from " << c.start;
    }
}

TEST(TextTest, CountAndReplaceTakeNonOverlappingMatchesFromTheLeft) {
    EXPECT_EQ(CountOccurrences("a,b,,c", ","), 3u);
    EXPECT_EQ(CountOccurrences("aaaa", "aa"), 2u);
    EXPECT_EQ(CountOccurrences("aaa", "aa"), 1u);
    EXPECT_EQ(CountOccurrences("⌘⌘x", "⌘"), 2u);
    EXPECT_EQ(CountOccurrences("abc", ""), 0u);
    EXPECT_EQ(CountOccurrences("line\nline\n", "\n"), 2u);

    EXPECT_EQ(ReplaceAll("⇧+⌘+E", "⇧", "Shift"), "Shift+⌘+E");
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceAll("a", "a", "aa"), "aa");
    EXPECT_EQ(ReplaceAll("a.b.c", ".", ""), "abc");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("x&y&", "&", "&amp;"), "x&amp;y&amp;");
}

// A match is a run of whole characters of the text. A needle that is itself malformed (a lead
// byte without its continuation, say) could otherwise match the first bytes of one character, or
// start inside one after an earlier match, and the helpers would disagree on where characters are.
TEST(TextTest, MatchesCoverWholeCharactersOnly) {
    // "é" is C3 A9: the lone lead byte C3 is a character of its own, not a part of "é".
    EXPECT_EQ(Find("é", "\xC3"), 0u);
    EXPECT_EQ(Find("\xC3é\xC3", "\xC3"), 1u);
    EXPECT_EQ(Find("\xC3é\xC3", "\xC3", 2), 3u);
    EXPECT_EQ(CountOccurrences("é", "\xC3"), 0u);
    EXPECT_EQ(ReplaceAll("é", "\xC3", "x"), "é");
    EXPECT_EQ(ReplaceAll(";\xDE\xAD\x04", "\xDE", ""), ";\xDE\xAD\x04");
    EXPECT_EQ(Field("a\xC3\xA9\x62", "\xC3", 2), "");
    // 80 | F0 90 80 | F0 90 80: the needle 80 F0 90 ends inside the second character, and its
    // bytes occur again from inside that character.
    const std::string text = "\x80\xF0\x90\x80\xF0\x90\x80";
    EXPECT_EQ(Find(text, "\x80\xF0\x90"), 0u);
    EXPECT_EQ(CountOccurrences(text, "\x80\xF0\x90"), 0u);
    EXPECT_EQ(ReplaceAll(text, "\x80\xF0\x90", "x"), text);
    EXPECT_EQ(CountOccurrences(text, "\x80\xF0\x90\x80"), 1u);
    // Well-formed needles are unaffected.
    EXPECT_EQ(ReplaceAll("aéb", "é", "e"), "aeb");
    EXPECT_EQ(CountOccurrences("⌘x⌘", "⌘"), 2u);
}

TEST(TextTest, InsertGoesBeforeACharacterPosition) {
    EXPECT_EQ(Insert("⌘Q", "+", 2), "⌘+Q");
    EXPECT_EQ(Insert(Insert("⇧⌘E", "+", 2), "+", 4), "⇧+⌘+E");
    EXPECT_EQ(Insert("ab", "x", 1), "xab");
    EXPECT_EQ(Insert("ab", "x", 3), "abx");
    EXPECT_EQ(Insert("ab", "x", 99), "abx");
    EXPECT_EQ(Insert("", "x", 1), "x");
}

TEST(TextTest, MidTakesCharacters) {
    EXPECT_EQ(Mid("Grüße", 3, 2), "üß");
    EXPECT_EQ(Mid("abc", 2), "bc");
    EXPECT_EQ(Mid("abc", 4), "");
    EXPECT_EQ(Mid("⌘⇧K", 3, 1), "K");
    EXPECT_EQ(Mid("abc", 1, 0), "");
    EXPECT_EQ(Mid("abc", 2, 99), "bc");
}

TEST(TextTest, EverySeparatorSeparatesTwoFields) {
    struct Case {
        std::string s, separator;
        std::size_t n;
        std::string expected;
    };
    const Case cases[] = {
        {"Kelvary for Linux 1.07", " ", 4, "1.07"},
        {"Kelvary  for Linux 1.07", " ", 2, ""},  // two blanks make an empty field
        {"Kelvary  for Linux 1.07", " ", 5, "1.07"},
        {"Kelvary", " ", 1, "Kelvary"},
        {"Kelvary", " ", 4, ""},  // past the end
        {"a\r\nb", "\n", 1, "a\r"},
        {"a\n", "\n", 2, ""},
        {"a⌘b⌘c", "⌘", 2, "b"},
        {"a<>b<>c", "<>", 3, "c"},
        {"abc", ",", 0, ""},
        {"", ",", 1, ""},
        {",", ",", 2, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Field(c.s, c.separator, c.n), c.expected) << c.s << " field " << c.n;
    }
}

TEST(TextTest, TrimRemovesOnlyU0020) {
    EXPECT_EQ(TrimSpaces("  a b  "), "a b");
    EXPECT_EQ(TrimSpaces("\ta \t"), "\ta \t");
    EXPECT_EQ(TrimSpaces("1.06\r"), "1.06\r");
    EXPECT_EQ(TrimSpaces("\u00A0x "), "\u00A0x");
    EXPECT_EQ(TrimSpaces("   "), "");
    EXPECT_EQ(TrimSpaces(""), "");
}

TEST(TextTest, IntegerValueReadsDecimalHexAndBinary) {
    struct Case {
        std::string s;
        std::int64_t expected;
    };
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"42", 42},
        {"-12", -12},
        {"+7", 7},
        {"  8", 8},
        {"$FF", 255},
        {"$ff", 255},
        {"-$10", -16},
        {"%101", 5},
        {"%102", 2},  // stops at the first digit that is not binary
        {"12abc", 12},
        {"3.9", 3},
        {"abc", 0},
        {"", 0},
        {"$", 0},
        {"$G", 0},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"99999999999999999999", kMax},
        {"-$FFFFFFFFFFFFFFFFFF", kMin},
    };
    for (const Case& c : cases) EXPECT_EQ(IntegerValue(c.s), c.expected) << c.s;
}

TEST(TextTest, DecimalValueStopsWhereTheNumberEnds) {
    struct Case {
        std::string s;
        double expected;
    };
    const Case cases[] = {
        {"2.500000 sec", 2.5},
        {"-1.25", -1.25},
        {"+4", 4.0},
        {" 0.25", 0.25},
        {".5", 0.5},
        {"7.", 7.0},
        {"1.5.2", 1.5},
        {"1e3", 1000.0},
        {"1e", 1.0},
        {"2.5e-1s", 0.25},
        {"abc", 0.0},
        {".", 0.0},
        {"-", 0.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {"1,5", 1.0},  // a comma is no decimal point
        {"1e999", std::numeric_limits<double>::infinity()},
        {"-1e999", -std::numeric_limits<double>::infinity()},
        {"1e-999", 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(DecimalValue(c.s), c.expected) << c.s;
}

TEST(TextTest, BytesDecodeUntilNulWithReplacementForMalformedSequences) {
    struct Case {
        std::string bytes, expected;
    };
    const std::string r = "\uFFFD";
    const Case cases[] = {
        {"", ""},
        {"abc\0def"s, "abc"},
        {"\0abc"s, ""},
        {"\xE2\x8C\x98\xE2\x87\xA7", "⌘⇧"},
        {"\xF0\x9F\x98\x80", "😀"},
        {"\xFF", r},
        {"a\xE2\x8C", "a" + r},  // truncated sequence: one replacement
        {"\xE2\x8C"
         "b",
         r + "b"},                            // truncated before an ASCII byte
        {"\xC0\xAF", r + r},                  // overlong
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\x80x", r + "x"},                   // lone continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FromUtf8Bytes(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace kelvary::text
