#include "defaults/value_coercion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace kelvary {
namespace {

using namespace std::string_literals;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

plist::NodePtr RealOf(double value) {
    return plist::Make(plist::Real{std::bit_cast<std::uint64_t>(value), 8});
}

plist::NodePtr FloatOf(float value) {
    return plist::Make(plist::Real{std::bit_cast<std::uint32_t>(value), 4});
}

plist::NodePtr TextNode(std::string text) {
    return plist::Make(plist::String{std::move(text), false});
}

struct Coercion {
    const char* name;
    plist::NodePtr value;
    std::int64_t integer;
    std::string text;
};

// What a program asking for an integer or for text gets from a value another program stored.
TEST(ValueCoercionTest, EveryStoredTypeReadsAsAnIntegerAndAsText) {
    const Coercion cases[] = {
        {"integer", plist::Make(plist::Integer::Of(-42)), -42, "-42"},
        {"integer at the minimum", plist::Make(plist::Integer::Of(kMin)), kMin,
         "-9223372036854775808"},
        // A 128-bit integer is read by its low 64 bits, as its writer's 64-bit readers do.
        {"integer beyond 64 bits", plist::Make(plist::Integer{1, 5, {}}), 5, "5"},
        {"true", plist::Make(true), 1, "1"},
        {"false", plist::Make(false), 0, "0"},
        {"real", RealOf(2.9), 2, "2.9"},
        {"negative real", RealOf(-2.9), -2, "-2.9"},
        {"negative zero", RealOf(-0.0), 0, "-0"},
        {"single-precision real", FloatOf(-2.5F), -2, "-2.5"},
        {"NaN", RealOf(std::nan("")), 0, "nan"},
        {"huge real", RealOf(1e300), kMax, "1e+300"},
        {"huge negative real", RealOf(-1e300), kMin, "-1e+300"},
        {"2^63", RealOf(9223372036854775808.0), kMax, "9223372036854775808"},
        {"-2^63", RealOf(-9223372036854775808.0), kMin, "-9223372036854775808"},
        {"text of digits", TextNode("42"), 42, "42"},
        {"leading blanks and sign", TextNode(" \t\n+17 apples"), 17, " \t\n+17 apples"},
        {"negative text", TextNode("-8x"), -8, "-8x"},
        {"text with no digits", TextNode("apples"), 0, "apples"},
        {"a sign alone", TextNode("-"), 0, "-"},
        {"blank between sign and digits", TextNode("- 5"), 0, "- 5"},
        {"empty text", TextNode(""), 0, ""},
        {"text beyond the maximum", TextNode("99999999999999999999"), kMax, "99999999999999999999"},
        {"text beyond the minimum", TextNode("-9223372036854775809"), kMin, "-9223372036854775809"},
        {"text at the minimum", TextNode("-9223372036854775808"), kMin, "-9223372036854775808"},
        {"text with a NUL", TextNode("7\0up"s), 7, "7\0up"s},
        {"data", plist::Make(plist::Data{"12"}), 0, ""},
        {"date", plist::Make(plist::Date{std::bit_cast<std::uint64_t>(5.0)}), 0, ""},
        {"uid", plist::Make(plist::Uid{3}), 0, ""},
        {"array", plist::Make(plist::Array{{plist::Make(plist::Integer::Of(1))}}), 0, ""},
        {"dictionary", plist::Make(plist::Dict{}), 0, ""},
        {"null", plist::Make(plist::Null{}), 0, ""},
    };
    for (const Coercion& c : cases) {
        EXPECT_EQ(IntegerOfValue(*c.value), c.integer) << c.name;
        EXPECT_EQ(TextOfValue(*c.value), c.text) << c.name;
    }
}

// Text the program hands over is kept as it is when it is UTF-8; each stray byte becomes the
// Latin-1 character it would be, so the file stays readable to strict readers.
TEST(ValueCoercionTest, StoredTextIsUtf8WithStrayBytesAsLatin1) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"Grüße 😀", "Grüße 😀"},
        {"caf\xe9", "café"},
        {"a\xff"
         "b",
         "aÿb"},
        {"\xc3", "Ã"},                          // a character cut short
        {"\xe2\x82", "â\xc2\x82"},              // the same, two bytes of three
        {"\xc3\xa9\xe9", "éé"},                 // a whole character, then a stray byte
        {"\xed\xa0\x80", "í\xc2\xa0\xc2\x80"},  // a surrogate is no UTF-8 character
        {"nul\0ok"s, "nul\0ok"s},
    };
    for (const auto& c : cases) EXPECT_EQ(StoredText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kelvary
