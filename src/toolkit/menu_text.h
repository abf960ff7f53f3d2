#pragma once
// How a menu item's text becomes its title and key equivalent, the same for every backend.
//
// What follows a tab is the key-equivalent hint, read as "+"-separated tokens in any case:
// "CMD", "SHIFT", "ALT" and "CTRL" add modifiers; "F1" to "F12" name function keys; any other
// token is taken in lower case as the key; when several key tokens occur the last one wins.
// Without a tab the item has no key equivalent. "&" characters are removed.

#include <string>
#include <string_view>

namespace kelvary {

struct KeyEquivalent {
    std::string key;  // lower-case key, or "F1".."F12"; empty: no key equivalent
    bool command = false;
    bool shift = false;
    bool alt = false;
    bool control = false;
    bool operator==(const KeyEquivalent&) const = default;
};

struct MenuItemText {
    std::string title;
    KeyEquivalent key;
};

MenuItemText ParseMenuItemText(std::string_view text);

}  // namespace kelvary
