#pragma once
// The program's boxes on the private desktop, found and answered as a user would.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "system/desktop_session.h"

namespace kelvary::testing {

// Every box of the program is a window titled "Kelvary", larger than any tray icon.
inline std::optional<WindowId> FindBox(DesktopSession& desk) {
    for (WindowId w : desk.SearchWindows({"--onlyvisible", "--name", "^Kelvary$"})) {
        const auto info = desk.Info(w);
        if (info && info->width >= 150 && info->height >= 60) return w;
    }
    return std::nullopt;
}

inline std::optional<WindowId> WaitForBox(DesktopSession& desk) {
    std::optional<WindowId> box;
    (void)WaitUntil(kUpTimeout, [&] { return (box = FindBox(desk)).has_value(); });
    return box;
}

// Brings the box to the front and presses keys in it.
inline void AnswerBox(DesktopSession& desk, WindowId box, const std::vector<std::string>& keys) {
    ASSERT_TRUE(desk.Tool("xdotool", {"windowactivate", "--sync", std::to_string(box)}).ok());
    for (const std::string& key : keys) ASSERT_TRUE(desk.Key(key).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !FindBox(desk); })) << "the box stayed open";
}

// The window holding the keyboard focus, as xdotool reads it; 0 when it cannot tell.
inline WindowId FocusedWindow(DesktopSession& desk) {
    auto focus = desk.Tool("xdotool", {"getwindowfocus"});
    if (!focus.ok()) return 0;
    try {
        return static_cast<WindowId>(std::stoul(focus.value()));
    } catch (...) {
        return 0;
    }
}

// Whether `upper` stands above `lower` in the window manager's stacking order (the root's
// _NET_CLIENT_LIST_STACKING, bottom first).
inline bool StandsAbove(DesktopSession& desk, WindowId upper, WindowId lower) {
    const auto stacking = desk.Property32(desk.RootWindow(), "_NET_CLIENT_LIST_STACKING");
    if (!stacking) return false;
    const auto at_upper = std::find(stacking->begin(), stacking->end(), upper);
    const auto at_lower = std::find(stacking->begin(), stacking->end(), lower);
    return at_upper != stacking->end() && at_lower != stacking->end() && at_upper > at_lower;
}

// Waits until `box` has the focus and stands above `window`, and says which of them failed.
inline ::testing::AssertionResult FocusedAbove(DesktopSession& desk, WindowId box,
                                               WindowId window) {
    bool focused = false;
    bool above = false;
    (void)WaitUntil(kUpTimeout, [&] {
        focused = FocusedWindow(desk) == box;
        above = StandsAbove(desk, box, window);
        return focused && above;
    });
    if (focused && above) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << (focused ? "" : "the focus is on window " + std::to_string(FocusedWindow(desk)) + " ")
           << (above ? "" : "it stands below window " + std::to_string(window));
}

// The box's texts as its copy keys put them on the clipboard, read back with xclip; empty when
// nothing came.
inline std::string BoxText(DesktopSession& desk, WindowId box) {
    if (!desk.Tool("xdotool", {"windowactivate", "--sync", std::to_string(box)}).ok()) return {};
    if (!desk.Key("ctrl+c").ok()) return {};
    std::string text;
    (void)WaitUntil(kUpTimeout, [&] {
        auto pasted = desk.Tool("xclip", {"-selection", "clipboard", "-o"});
        if (pasted.ok()) text = pasted.value();
        return !text.empty();
    });
    return text;
}

}  // namespace kelvary::testing
