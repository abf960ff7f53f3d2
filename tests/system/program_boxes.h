#pragma once
// The program's boxes on the private desktop, found and answered as a user would.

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
