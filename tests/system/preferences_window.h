#pragma once
// The program's preferences window on the private desktop: opened from the status menu and its
// controls clicked where the window lays them out, as a user would.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "system/desktop_session.h"
#include "system/status_menu.h"

namespace kelvary::testing {

inline constexpr char kPreferencesTitle[] = "Preferences";

// A control's place inside the window's content, top-left origin.
struct ControlPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline constexpr ControlPlace kStyleComboPlace{170, 210, 120, 25};
inline constexpr ControlPlace kSelectSoundPlace{230, 354, 60, 25};
inline constexpr ControlPlace kLoginCheckPlace{20, 450, 300, 25};
// A check box toggles only on its box and its text, not on the empty rest of its row.
inline constexpr int kCheckBoxMark = 10;

// From the bottom of the status menu: Quit, the "More..." submenu, then Preferences.
inline const std::vector<std::string> kPreferencesKeys = {"Up", "Up", "Up", "Return"};

// The window once it stands still: it is moved to the middle of the screen after it shows.
inline std::optional<WindowInfo> SettledWindow(DesktopSession& desk, const std::string& title) {
    std::optional<WindowInfo> seen = desk.WaitForWindow(title);
    if (!seen) return std::nullopt;
    std::optional<WindowInfo> now;
    const bool still = WaitUntil(
        kUpTimeout,
        [&] {
            now = desk.Info(seen->id);
            const bool same = now && now->x == seen->x && now->y == seen->y;
            if (now) seen = now;
            return same;
        },
        milliseconds{300});
    return still ? now : std::nullopt;
}

// Chooses Preferences from the status menu of the program and waits for its window; a failure
// is added when it does not come.
inline std::optional<WindowInfo> OpenPreferencesWindow(DesktopSession& desk, pid_t program) {
    ChooseFromStatusMenu(desk, program, kPreferencesKeys);
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    std::optional<WindowInfo> window = SettledWindow(desk, kPreferencesTitle);
    if (!window) ADD_FAILURE() << "Preferences from the status menu opened no window";
    return window;
}

// Clicks a control `from_left` points from its left edge (its middle when not given), halfway
// down.
inline Status ClickControl(DesktopSession& desk, const WindowInfo& window,
                           const ControlPlace& place, std::optional<int> from_left = {}) {
    return desk.ClickAt(window.x + place.x + from_left.value_or(place.width / 2),
                        window.y + place.y + place.height / 2);
}

}  // namespace kelvary::testing
