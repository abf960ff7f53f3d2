#pragma once
// The program's status menu opened and walked as a user does: a click on the tray icon, then
// keys.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "system/desktop_session.h"

namespace kelvary::testing {

// A menu: a mapped override-redirect window larger than a tooltip's line.
inline bool MenuOpen(DesktopSession& desk) {
    const std::vector<WindowInfo> windows = desk.OverrideRedirectWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const WindowInfo& w) { return w.width > 40 && w.height > 40; });
}

// Opens the status menu with a left click on the tray icon and walks it with the keyboard, as a
// user would: the keys name items by their place among the enabled ones, not by where a font
// puts them.
inline void ChooseFromStatusMenu(DesktopSession& desk, pid_t program,
                                 const std::vector<std::string>& keys) {
    std::optional<WindowInfo> icon;
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] {
        return (icon = desk.DockedTrayIcon(program)).has_value();
    })) << "no icon of the program inside the tray";
    ASSERT_FALSE(MenuOpen(desk));
    ASSERT_TRUE(desk.ClickAt(icon->x + icon->width / 2, icon->y + icon->height / 2, 1).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return MenuOpen(desk); }))
        << "a left click on the icon opened no menu";
    // The pointer must not rest on an item: that item would be the starting point of the keys.
    // The menu opens below the icon, in the top right corner.
    ASSERT_TRUE(desk.MoveMouse(0, 0).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return desk.KeyboardGrabbed(); }))
        << "the menu does not hold the keyboard";
    for (const std::string& key : keys) ASSERT_TRUE(desk.Key(key).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !MenuOpen(desk); }))
        << "the menu stayed open after the choice";
}

}  // namespace kelvary::testing
