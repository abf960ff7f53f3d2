// The built program's own Empty hot key typed into the Empty shortcut field of its preferences on a
// private desktop: the field records it and nothing is emptied; once the window is closed, the
// same keys empty the Trash.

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
const std::vector<std::string> kPreferencesKeys = {"Down", "Down", "Down", "Down", "Down",
                                                   "Return"};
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

    ASSERT_NO_FATAL_FAILURE(ChooseFromStatusMenu(desk, program->pid(), kPreferencesKeys));
    std::optional<WindowInfo> window;
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return (window = PreferencesWindow(desk)).has_value(); }))
        << "no preferences window";
    ASSERT_TRUE(desk.Tool("xdotool", {"windowactivate", "--sync", std::to_string(window->id)}).ok());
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

}  // namespace
}  // namespace kelvary::testing
