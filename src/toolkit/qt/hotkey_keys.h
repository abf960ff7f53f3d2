#pragma once
// The keys behind the virtual key codes of hot keys (see toolkit/hotkey_system.h), as the X11
// grabs look them up (a keysym) and as the desktop portal takes a combination (a trigger text).

#include <cstdint>
#include <optional>
#include <string>

namespace kelvary {

// The keysym the key of this code produces unshifted; nothing for a code without a key.
std::optional<std::uint32_t> KeysymOfKeyCode(int key_code);

// The combination as a trigger of the desktop's shortcuts format: the modifiers CTRL, ALT, SHIFT
// and LOGO in that order, then the xkb name of the key's keysym, joined by "+" ("CTRL+ALT+e",
// "LOGO+F5", "SHIFT+bracketright"). Nothing for a code without a key.
std::optional<std::string> PortalTrigger(int key_code, unsigned modifiers);

}  // namespace kelvary
