// The built program's shortcut fields on a private desktop: its own Empty hot key typed into the
// Empty field is recorded, not run, and runs once the window is closed; the whole window from the
// keyboard alone, Tab by Tab, records no Tab and leaves Tab to the other programs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "settings/plist_probe.h"
#include "system/desktop_session.h"
#include "system/shown_can.h"
#include "system/status_menu.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kFiles[] = ".local/share/Trash/files";
// From the top of the status menu: Empty Trash, Inspect Trash, Show Desktop Trash, Auto-empty,
// then Preferences.
const std::vector<std::string> kPreferencesKeys = {"Down", "Down", "Down",
                                                   "Down", "Down", "Return"};
// The Empty shortcut field's middle inside the window's content.
constexpr int kEmptyFieldX = 170 + 50;
constexpr int kEmptyFieldY = 20 + 12;
// A press that the program took would have emptied the Trash well within this.
constexpr std::chrono::milliseconds kSettle{1000};

std::size_t TrashedFiles(const DesktopSession& desk) {
    std::error_code ec;
    const fs::directory_iterator it(desk.home().path() + kFiles, ec);
    return ec ? 0 : static_cast<std::size_t>(std::distance(it, fs::directory_iterator()));
}

std::optional<WindowInfo> PreferencesWindow(DesktopSession& desk) {
    for (WindowId w : desk.SearchWindows({"--onlyvisible", "--name", "^Preferences$"})) {
        if (auto info = desk.Info(w); info && info->width >= 300) return info;
    }
    return std::nullopt;
}

// Preferences from the status menu, its window then given the keyboard.
std::optional<WindowInfo> OpenPreferences(DesktopSession& desk, const ChildProcess& program) {
    ChooseFromStatusMenu(desk, program.pid(), kPreferencesKeys);
    std::optional<WindowInfo> window;
    if (::testing::Test::HasFatalFailure()) return window;
    if (!WaitUntil(kUpTimeout, [&] { return (window = PreferencesWindow(desk)).has_value(); })) {
        ADD_FAILURE() << "no preferences window";
        return window;
    }
    EXPECT_TRUE(
        desk.Tool("xdotool", {"windowactivate", "--sync", std::to_string(window->id)}).ok());
    return window;
}

TEST(ShortcutCapture, TheEmptyHotKeyTypedIntoItsFieldIsRecordedNotRun) {
    auto desk_owner = StartDesktop();
    ASSERT_TRUE(desk_owner);
    DesktopSession& desk = *desk_owner;
    (void)desk.home().Write(kPreferencesFile, "");
    WriteWithPlistlib(PreferencesPath(desk),
                      "{'NoWelcome': 1, 'ConfirmEmpty': 0, 'ShortKey1': '\\u2303\\u2325E'}",
                      /*binary=*/true);
    const std::string file = desk.home().Write("Documents/report.txt", "report");
    ASSERT_TRUE(desk.Tool(KELVARY_TRASH_TOOL, {"put", file}).ok());
    ASSERT_EQ(TrashedFiles(desk), 1U);
    ChildProcess* program = StartKelvary(desk);
    ASSERT_TRUE(program);

    const std::optional<WindowInfo> window = OpenPreferences(desk, *program);
    ASSERT_TRUE(window && !::testing::Test::HasFailure());
    ASSERT_TRUE(desk.ClickAt(window->x + kEmptyFieldX, window->y + kEmptyFieldY).ok());
    // Cleared first, so that what is stored at the close is what the keys recorded.
    ASSERT_TRUE(desk.Key("BackSpace").ok());
    ASSERT_TRUE(desk.Key("ctrl+alt+e").ok());
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(TrashedFiles(desk), 1U) << "the hot key emptied the Trash while the field recorded";

    // The window manager's close: the program stores what the field shows.
    ASSERT_TRUE(desk.Key("alt+F4").ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !PreferencesWindow(desk); }))
        << "the window did not close";
    EXPECT_EQ(Stored(desk, "ShortKey1"), std::optional<std::string>("\u2303\u2325E"));

    // Registered again at the close, and nothing records it now.
    ASSERT_TRUE(desk.Key("ctrl+alt+e").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return TrashedFiles(desk) == 0; }))
        << "the hot key did not empty the Trash after the window closed";
    EXPECT_FALSE(program->Exited()) << program->Log();
}

// The window from the keyboard alone. Where the focus is after k presses of Tab is read from what
// a key press there changes in the real preferences file: a shortcut typed into a field, Space
// on a check box. The Desktop field holds a plain "Tab" an older version recorded: it is kept as
// it is but never grabbed, so Tab still reaches the program the user types in.
TEST(ShortcutCapture, TabGoesThroughThePreferencesAndIsNeverAShortcut) {
    auto desk_owner = StartDesktop();
    ASSERT_TRUE(desk_owner);
    DesktopSession& desk = *desk_owner;
    PresetCan(desk,
              ", 'ConfirmEmpty': 0, 'Login': 0, 'ShortKey1': '\\u2303\\u2325E', "
              "'ShortKey3': 'Tab'");
    ChildProcess* program = StartKelvary(desk);
    ASSERT_TRUE(program);
    ASSERT_TRUE(WaitForCan(desk, *program)) << "no can";

    ASSERT_TRUE(OpenPreferences(desk, *program) && !::testing::Test::HasFailure());
    const auto tabs = [&](int n, const char* key = "Tab") {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(desk.Key(key).ok());
    };
    const auto stored_becomes = [&](const char* key, const char* value) {
        return WaitUntil(kUpTimeout, [&] { return Stored(desk, key) == std::string(value); });
    };

    // From the window's own focus: the Empty field, then the Inspect field.
    ASSERT_NO_FATAL_FAILURE(tabs(2));
    ASSERT_TRUE(desk.Key("ctrl+alt+i").ok());
    // The Desktop field, Size, Style, On top, its help icon, then Confirm.
    ASSERT_NO_FATAL_FAILURE(tabs(6));
    ASSERT_TRUE(desk.Key("space").ok());
    EXPECT_TRUE(stored_becomes("ConfirmEmpty", "1")) << "Confirm is not the 8th control";
    // Its help icon, Right-click, its help icon, Custom sound (Select and Play are off), Counts,
    // its help icon, then Start at Login.
    ASSERT_NO_FATAL_FAILURE(tabs(7));
    ASSERT_TRUE(desk.Key("space").ok());
    EXPECT_TRUE(stored_becomes("Login", "1")) << "Start at Login is not the 15th control";
    ASSERT_NO_FATAL_FAILURE(tabs(7, "shift+Tab"));
    ASSERT_TRUE(desk.Key("space").ok());
    EXPECT_TRUE(stored_becomes("ConfirmEmpty", "0")) << "Shift+Tab did not go back to Confirm";

    // Escape outside the fields closes the window as its close button does.
    ASSERT_TRUE(desk.Key("Escape").ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !PreferencesWindow(desk); }))
        << "Escape did not close the window";
    EXPECT_EQ(Stored(desk, "ShortKey1"), std::optional<std::string>("\u2303\u2325E"));
    EXPECT_EQ(Stored(desk, "ShortKey2"), std::optional<std::string>("\u2303\u2325I"));
    EXPECT_EQ(Stored(desk, "ShortKey3"), std::optional<std::string>("Tab"));
    EXPECT_EQ(Stored(desk, "Login"), std::optional<std::string>("1"));

    // A window of the tests' own holds the keyboard: Tab reaches it.
    auto keys = desk.Launch("x_key_window", KELVARY_X_KEY_WINDOW);
    ASSERT_TRUE(keys.ok()) << keys.reason();
    const auto ready = keys.value()->WaitForLine(
        [](const std::string& l) { return l.starts_with("ready "); }, kUpTimeout);
    ASSERT_TRUE(ready) << "the key window did not map";
    ASSERT_TRUE(desk.Tool("xdotool", {"windowactivate", "--sync", ready->substr(6)}).ok());
    ASSERT_TRUE(desk.Key("Tab").ok());
    EXPECT_TRUE(keys.value()->WaitForLine(
        [](const std::string& l) { return l.starts_with("key "); }, kUpTimeout))
        << "Tab was taken before the focused window";
    EXPECT_FALSE(program->Exited()) << program->Log();
}

}  // namespace
}  // namespace kelvary::testing
