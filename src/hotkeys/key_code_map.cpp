/*
 * Maps the key part of a shortcut text to the virtual key code it is registered under, by a plain
 * scan of a fixed table. Several texts may share a code, as "1" and "!" both give 18, so a code
 * does not lead back to a single text.
 */
#include "hotkeys/key_code_map.h"

#include <array>
#include <utility>

namespace kelvary {

namespace {

// Every shifted symbol has the code of the key it is on.
constexpr std::array<std::pair<std::string_view, int>, 101> kKeyCodes = {{
    {"A", 0},     {"S", 1},     {"D", 2},     {"F", 3},        {"H", 4},      {"G", 5},
    {"Z", 6},     {"X", 7},     {"C", 8},     {"V", 9},        {"§", 10},     {"±", 10},
    {"B", 11},    {"Q", 12},    {"W", 13},    {"E", 14},       {"R", 15},     {"Y", 16},
    {"T", 17},    {"1", 18},    {"!", 18},    {"2", 19},       {"@", 19},     {"3", 20},
    {"#", 20},    {"4", 21},    {"$", 21},    {"6", 22},       {"^", 22},     {"5", 23},
    {"%", 23},    {"=", 24},    {"+", 24},    {"9", 25},       {"(", 25},     {"7", 26},
    {"&", 26},    {"-", 27},    {"_", 27},    {"8", 28},       {"*", 28},     {"0", 29},
    {")", 29},    {"]", 30},    {"}", 30},    {"O", 31},       {"U", 32},     {"[", 33},
    {"{", 33},    {"I", 34},    {"P", 35},    {"Return", 36},  {"L", 37},     {"J", 38},
    {"'", 39},    {"\"", 39},   {"K", 40},    {";", 41},       {":", 41},     {"\\", 42},
    {"|", 42},    {",", 43},    {"<", 43},    {"/", 44},       {"?", 44},     {"N", 45},
    {"M", 46},    {".", 47},    {">", 47},    {"Tab", 48},     {"Space", 49}, {"`", 50},
    {"~", 50},    {"Del", 51},  {"Esc", 53},  {"CAPS", 57},    {"F17", 64},   {"Clear", 71},
    {"F18", 79},  {"F19", 80},  {"F20", 90},  {"F5", 96},      {"F6", 97},    {"F7", 98},
    {"F3", 99},   {"F8", 100},  {"F9", 101},  {"F11", 103},    {"F13", 105},  {"F16", 106},
    {"F14", 107}, {"F10", 109}, {"F12", 111}, {"F15", 113},    {"Home", 115}, {"PgUp", 116},
    {"F4", 118},  {"End", 119}, {"F2", 120},  {"PgDown", 121}, {"F1", 122},
}};

}  // namespace

// Code 0 is a real result, the one for "A", so callers must test whether the optional holds a
// value and not whether the code is nonzero. A lower-case "a" finds nothing.
std::optional<int> KeyCodeOf(std::string_view key_text) {
    for (const auto& [text, code] : kKeyCodes) {
        if (text == key_text) return code;
    }
    return std::nullopt;
}

// This is the array's declared size, which has to change along with the entries: one entry too
// many does not compile, and one too few leaves a blank text with code 0.
int KeyCodeMapSize() {
    return static_cast<int>(kKeyCodes.size());
}

}  // namespace kelvary
