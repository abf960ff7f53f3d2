/*
 * Gives each preference one spelling, shared by the code that reads it and the code that writes
 * it. Changing a string cuts off the value already stored under the old one: the store then
 * answers 0 or an empty text. A new key also needs a place in kAll and a larger array size.
 */
#pragma once
// The keys of the preferences file: the only keys the program ever writes.

#include <array>
#include <string_view>

namespace kelvary::key {

// The preferences window shows 1 for emptying, 2 for inspecting and 3 for the desktop trash.
inline constexpr std::string_view ShortKey1 = "ShortKey1";
inline constexpr std::string_view ShortKey2 = "ShortKey2";
inline constexpr std::string_view ShortKey3 = "ShortKey3";
inline constexpr std::string_view RefreshInterval = "RefreshInterval";
inline constexpr std::string_view AutoEmptyTrash = "AutoEmptyTrash";
inline constexpr std::string_view ShowTrashOnDesk = "ShowTrashOnDesk";
// A row number in the window's size list, not a measure in pixels.
inline constexpr std::string_view DeskTrashIconSize = "DeskTrashIconSize";
inline constexpr std::string_view ConfirmEmpty = "ConfirmEmpty";
inline constexpr std::string_view RightMenu = "RightMenu";
inline constexpr std::string_view WindowX = "WindowX";
inline constexpr std::string_view WindowY = "WindowY";
inline constexpr std::string_view WinScrn = "WinScrn";
inline constexpr std::string_view StickyTrashWin = "StickyTrashWin";
inline constexpr std::string_view DeskTrashIconStyle = "DeskTrashIconStyle";
inline constexpr std::string_view CustomSound = "CustomSound";
// Holds the path of the custom sound file; empty when none is chosen.
inline constexpr std::string_view SfxAppName = "SfxAppName";
inline constexpr std::string_view CountColor = "CountColor";
inline constexpr std::string_view Login = "Login";
inline constexpr std::string_view NoWelcome = "NoWelcome";

// All nineteen, in the order the first-run defaults write them.
inline constexpr std::array<std::string_view, 19> kAll = {
    ShortKey1,       ShortKey2,         ShortKey3,      RefreshInterval,    AutoEmptyTrash,
    ShowTrashOnDesk, DeskTrashIconSize, ConfirmEmpty,   RightMenu,          WindowX,
    WindowY,         WinScrn,           StickyTrashWin, DeskTrashIconStyle, CustomSound,
    SfxAppName,      CountColor,        Login,          NoWelcome};

}  // namespace kelvary::key
