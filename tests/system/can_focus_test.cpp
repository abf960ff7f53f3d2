// The built program on a private X desktop with openbox, while a plain X client of the test's
// own holds the keyboard: the Empty hot key, another program's put that turns the can full, an
// auto-empty tick and the Show/Hide hot key leave the keyboard with that client and the stacking
// order as it was, and the can keeps its window across its changes between empty and full.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "system/desktop_session.h"
#include "system/preferences_window.h"
#include "system/shown_can.h"

namespace kelvary::testing {
namespace {

using std::chrono::seconds;

// What the user sees of the desktop's order: who has the keyboard, and the clients bottom to top.
struct Screen {
    std::string focus;
    std::vector<std::uint32_t> stacking;
};

Screen Look(DesktopSession& desk) {
    Screen now;
    auto focus = desk.Tool("xdotool", {"getwindowfocus"});
    if (focus.ok()) now.focus = focus.value();
    now.focus.erase(std::remove(now.focus.begin(), now.focus.end(), '\n'), now.focus.end());
    if (auto list = desk.Property32(desk.RootWindow(), "_NET_CLIENT_LIST_STACKING")) {
        now.stacking = *list;
    }
    return now;
}

std::ptrdiff_t Level(const Screen& screen, WindowId window) {
    const auto at = std::find(screen.stacking.begin(), screen.stacking.end(), window);
    return at == screen.stacking.end() ? -1 : at - screen.stacking.begin();
}

TEST(CanFocus, WhatTheUserDidNotAskOfKelvaryLeavesTheKeyboardAndTheStackingAlone) {
    // Normal level, counts on, no question; Empty is ⇧⌘E and Show/Hide ⇧⌘D; auto-empty every
    // minute, the shortest an interval can be.
    auto [desk, program, can] =
        ShowCan({.preferences =
                     ", 'StickyTrashWin': 0, 'CountColor': 1, 'ConfirmEmpty': 0, "
                     "'AutoEmptyTrash': 1, 'RefreshInterval': 1, 'ShortKey1': '\\u21e7\\u2318E', "
                     "'ShortKey3': '\\u21e7\\u2318D'"});
    ASSERT_TRUE(can);
    const auto started = std::chrono::steady_clock::now();

    auto key_window = desk->Launch("x_key_window", KELVARY_X_KEY_WINDOW);
    ASSERT_TRUE(key_window.ok()) << key_window.reason();
    const auto ready = key_window.value()->WaitForLine(
        [](const std::string& l) { return l.starts_with("ready "); }, kUpTimeout);
    ASSERT_TRUE(ready);
    const std::string user = ready->substr(6);
    ASSERT_TRUE(desk->Tool("xdotool", {"windowactivate", "--sync", user}).ok());
    const WindowId user_id = static_cast<WindowId>(std::stoul(user));

    const Screen before = Look(*desk);
    ASSERT_EQ(before.focus, user);
    ASSERT_GE(Level(before, can->id), 0) << "the can is not a client of the window manager";
    ASSERT_GT(Level(before, user_id), Level(before, can->id));

    const auto expect_untouched = [&](const char* step) {
        const Screen now = Look(*desk);
        EXPECT_EQ(now.focus, user) << step;
        EXPECT_EQ(now.stacking, before.stacking) << step;
        const auto shown = FindCan(*desk, *program);
        ASSERT_TRUE(shown) << step;
        EXPECT_EQ(shown->id, can->id) << step << ": the can was made again";
    };
    const auto count_becomes = [&](const std::string& count) {
        return WaitUntil(kUpTimeout, [&] { return Counts(*program).back() == count; });
    };

    // Another program trashes a file: empty to full.
    const std::string file = desk->home().Write("Documents/a.txt", "a");
    ASSERT_TRUE(desk->Tool(KELVARY_TRASH_TOOL, {"put", file}).ok());
    ASSERT_TRUE(count_becomes("1")) << program->Log();
    expect_untouched("full after a put");

    // The Empty hot key, pressed in the user's window: full to empty.
    ASSERT_TRUE(desk->Key("shift+super+e").ok());
    ASSERT_TRUE(count_becomes("0")) << program->Log();
    expect_untouched("empty after the hot key");

    // Full again, then the auto-empty tick a minute after the start.
    const std::string second = desk->home().Write("Documents/b.txt", "b");
    ASSERT_TRUE(desk->Tool(KELVARY_TRASH_TOOL, {"put", second}).ok());
    ASSERT_TRUE(count_becomes("1")) << program->Log();
    ASSERT_LT(std::chrono::steady_clock::now() - started, seconds(50)) << "too slow to see it";
    ASSERT_TRUE(WaitUntil(seconds(90), [&] { return Counts(*program).back() == "0"; }))
        << program->Log();
    expect_untouched("empty after the auto-empty tick");

    // Hidden and shown again by the hot key: a new window, shown without the keyboard. Where a
    // window newly mapped goes is the window manager's to say; the others keep their order.
    ASSERT_TRUE(desk->Key("shift+super+d").ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !FindCan(*desk, *program); }));
    ASSERT_TRUE(desk->Key("shift+super+d").ok());
    std::optional<WindowInfo> again;
    ASSERT_TRUE(
        WaitUntil(kUpTimeout, [&] { return (again = FindCan(*desk, *program)).has_value(); }));
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return Level(Look(*desk), again->id) >= 0; }));
    Screen shown = Look(*desk);
    EXPECT_EQ(shown.focus, user);
    std::erase(shown.stacking, again->id);
    std::vector<std::uint32_t> others = before.stacking;
    std::erase(others, can->id);
    EXPECT_EQ(shown.stacking, others);
    EXPECT_FALSE(program->Exited());
}

bool Above(DesktopSession& desk, WindowId window) {
    const auto states = desk.Property32(window, "_NET_WM_STATE");
    return states && std::ranges::find(*states, desk.Atom("_NET_WM_STATE_ABOVE")) != states->end();
}

// "Always keep on top" ticked and unticked in the preferences: the window manager keeps the can
// above and then lets it go, the can stays the same window, and the preferences keep the keyboard.
TEST(CanFocus, OnTopChangesTheStandingCanAndThePreferencesKeepTheKeyboard) {
    auto [desk, program, can] = ShowCan({.preferences = ", 'StickyTrashWin': 0"});
    ASSERT_TRUE(can);
    ASSERT_FALSE(Above(*desk, can->id));
    const auto window = OpenPreferencesWindow(*desk, program->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(
        desk->Tool("xdotool", {"windowactivate", "--sync", std::to_string(window->id)}).ok());
    const std::string focus = Look(*desk).focus;
    constexpr ControlPlace kOnTopCheck{20, 254, 300, 25};

    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        ASSERT_TRUE(ClickControl(*desk, *window, kOnTopCheck, kCheckBoxMark).ok());
        ASSERT_TRUE(WaitUntil(kUpTimeout,
                              [&] { return Stored(*desk, "StickyTrashWin") == (on ? "1" : "0"); }));
        EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return Above(*desk, can->id) == on; }));
        const auto shown = FindCan(*desk, *program);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->id, can->id) << "the can was made again";
        EXPECT_EQ(Look(*desk).focus, focus);
    }
}

}  // namespace
}  // namespace kelvary::testing
