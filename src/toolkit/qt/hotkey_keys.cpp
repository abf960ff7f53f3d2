/*
 * Translates virtual key codes through one fixed table whose rows pair an X11 keysym with its xkb
 * name, so the grab path and the portal path cannot disagree about which key a code means. Both
 * public functions go through the same lookup and return an empty optional for a code the table
 * lacks. Nothing here keeps state, so calls may come in any order.
 */
#include "toolkit/qt/hotkey_keys.h"

#include <X11/keysym.h>

#include <array>
#include <string_view>

#include "toolkit/hotkey_system.h"

namespace kelvary {

namespace {

// Keysym and name sit in one row and must describe the same key; nothing checks that they match.
struct KeyOfCode {
    int code;
    std::uint32_t keysym;
    std::string_view name;  // the keysym's xkb name
};

// Virtual key codes of the ANSI keyboard and the keysym each key produces unshifted; the section
// key is the one left of 1 on ISO keyboards.
// clang-format off
constexpr std::array<KeyOfCode, 84> kKeys = {{
    {0, XK_a, "a"}, {1, XK_s, "s"}, {2, XK_d, "d"}, {3, XK_f, "f"}, {4, XK_h, "h"},
    {5, XK_g, "g"}, {6, XK_z, "z"}, {7, XK_x, "x"}, {8, XK_c, "c"}, {9, XK_v, "v"},
    {10, XK_section, "section"}, {11, XK_b, "b"}, {12, XK_q, "q"}, {13, XK_w, "w"},
    {14, XK_e, "e"}, {15, XK_r, "r"}, {16, XK_y, "y"}, {17, XK_t, "t"}, {18, XK_1, "1"},
    {19, XK_2, "2"}, {20, XK_3, "3"}, {21, XK_4, "4"}, {22, XK_6, "6"}, {23, XK_5, "5"},
    {24, XK_equal, "equal"}, {25, XK_9, "9"}, {26, XK_7, "7"}, {27, XK_minus, "minus"},
    {28, XK_8, "8"}, {29, XK_0, "0"}, {30, XK_bracketright, "bracketright"}, {31, XK_o, "o"},
    {32, XK_u, "u"}, {33, XK_bracketleft, "bracketleft"}, {34, XK_i, "i"}, {35, XK_p, "p"},
    {36, XK_Return, "Return"}, {37, XK_l, "l"}, {38, XK_j, "j"},
    {39, XK_apostrophe, "apostrophe"}, {40, XK_k, "k"}, {41, XK_semicolon, "semicolon"},
    {42, XK_backslash, "backslash"}, {43, XK_comma, "comma"}, {44, XK_slash, "slash"},
    {45, XK_n, "n"}, {46, XK_m, "m"}, {47, XK_period, "period"}, {48, XK_Tab, "Tab"},
    {49, XK_space, "space"}, {50, XK_grave, "grave"}, {51, XK_BackSpace, "BackSpace"},
    {53, XK_Escape, "Escape"}, {57, XK_Caps_Lock, "Caps_Lock"}, {71, XK_Clear, "Clear"},
    {115, XK_Home, "Home"}, {116, XK_Prior, "Prior"}, {117, XK_Delete, "Delete"},
    {119, XK_End, "End"}, {121, XK_Next, "Next"}, {123, XK_Left, "Left"},
    {124, XK_Right, "Right"}, {125, XK_Down, "Down"}, {126, XK_Up, "Up"},
    {122, XK_F1, "F1"}, {120, XK_F2, "F2"}, {99, XK_F3, "F3"}, {118, XK_F4, "F4"},
    {96, XK_F5, "F5"}, {97, XK_F6, "F6"}, {98, XK_F7, "F7"}, {100, XK_F8, "F8"},
    {101, XK_F9, "F9"}, {109, XK_F10, "F10"}, {103, XK_F11, "F11"}, {111, XK_F12, "F12"},
    {105, XK_F13, "F13"}, {107, XK_F14, "F14"}, {113, XK_F15, "F15"}, {106, XK_F16, "F16"},
    {64, XK_F17, "F17"}, {79, XK_F18, "F18"}, {80, XK_F19, "F19"}, {90, XK_F20, "F20"},
}};
// clang-format on

const KeyOfCode* KeyOf(int key_code) {
    // A plain scan, because the rows are not in code order: 126 is followed by 122, and 64 stands
    // near the end. A binary search would miss keys.
    for (const KeyOfCode& key : kKeys) {
        if (key.code == key_code) return &key;
    }
    // Codes with no row, such as 52, end here.
    return nullptr;
}

}  // namespace

std::optional<std::uint32_t> KeysymOfKeyCode(int key_code) {
    const KeyOfCode* key = KeyOf(key_code);
    if (key == nullptr) return std::nullopt;
    return key->keysym;
}

std::optional<std::string> PortalTrigger(int key_code, unsigned modifiers) {
    const KeyOfCode* key = KeyOf(key_code);
    if (key == nullptr) return std::nullopt;
    struct Modifier {
        unsigned bit;
        std::string_view name;
    };
    // The order of this array is the order of the modifiers in the trigger, whatever their bit
    // values are. Code 96 with Command and Shift set gives "SHIFT+", then "LOGO+", then "F5":
    // "SHIFT+LOGO+F5".
    static constexpr Modifier kModifiers[] = {
        {hotkey_modifier::kControl, "CTRL"},
        {hotkey_modifier::kOption, "ALT"},
        {hotkey_modifier::kShift, "SHIFT"},
        {hotkey_modifier::kCommand, "LOGO"},
    };
    std::string trigger;
    for (const Modifier& m : kModifiers) {
        // Bits outside the four listed are dropped without an error.
        if ((modifiers & m.bit) == 0) continue;
        trigger += m.name;
        trigger += '+';
    }
    // The name is that of the unshifted key, so code 18 with Shift gives "SHIFT+1". Without
    // modifiers the name stands alone.
    trigger += key->name;
    return trigger;
}

}  // namespace kelvary
