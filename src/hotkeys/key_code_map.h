#pragma once
// Key texts of a shortcut and the virtual key codes they are registered under. The codes are
// those of the ANSI keyboard layout the stored shortcuts were defined for, with the ISO section
// key as 10; the hot-key system turns them into the keys of the keyboard at hand.

#include <optional>
#include <string_view>

namespace kelvary {

// The code of a key text (exact, case-sensitive), or nothing for a text that is not a key.
std::optional<int> KeyCodeOf(std::string_view key_text);

// How many key texts are known.
int KeyCodeMapSize();

}  // namespace kelvary
