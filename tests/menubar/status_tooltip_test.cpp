/*
 * Checks the status item's tooltip against exact strings on a headless desk. The flags and the
 * interval are written straight into AppState, while shortcuts go through the desk's SetShortcuts,
 * because the text follows the stored shortcuts and not the copy in AppState. The table test goes
 * the whole way through UpdateStatusTooltip to the text the toolkit holds; the other two read the
 * composed text from StatusTooltipText.
 */
#include "menubar/status_tooltip.h"

#include <gtest/gtest.h>

#include "menubar/menu_desk.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace kelvary {
namespace {

using TooltipDesk = testing::MenuDesk;

TEST(StatusTooltip, ComposedFromTheSettings) {
    struct Case {
        const char* what;
        // Raw bytes rather than bools, so that rows can hold 7 or 3: a flag that is neither 0 nor
        // 1 adds none of its sentences.
        std::uint8_t auto_empty;
        std::int64_t interval;
        std::uint8_t on_desk;
        std::uint8_t right_menu;
        const char* shortcuts[3];
        const char* expected;
    };
    // With AutoEmptyTrash 7 the first sentence drops out but the newline ahead of the desktop line
    // stays, and a blank line parts the shortcuts from the rest. An interval of 45 keeps its
    // sentence, which then ends after "every ".
    const Case cases[] = {
        {"first run", 0, 60, 0, 0, {"", "", ""}, "Auto-emptying of Trash is disabled"},
        {"everything",
         1,
         60,
         1,
         0,
         {"⌃⌘E", "", "⌥⌘D"},
         "Auto-emptying of Trash is enabled\nYour Trash will be emptied every 1 hour\n"
         "Left double-click can Inspect the Trash\n\n⌃⌘E will Empty the Trash\n"
         "⌥⌘D will toggle the Desktop Trash icon"},
        {"right-click menu",
         0,
         60,
         1,
         1,
         {"", "", ""},
         "Auto-emptying of Trash is disabled\nRight-click can Inspect or Empty the Trash"},
        {"shortcuts without the desktop trash",
         0,
         30,
         0,
         1,
         {"", "⇧⌘I", ""},
         "Auto-emptying of Trash is disabled\n\n⇧⌘I will Inspect the Trash"},
        {"every interval offered",
         1,
         1440,
         0,
         0,
         {"", "", ""},
         "Auto-emptying of Trash is enabled\nYour Trash will be emptied every 24 hours"},
        {"an interval not offered",
         1,
         45,
         0,
         0,
         {"", "", ""},
         "Auto-emptying of Trash is enabled\nYour Trash will be emptied every "},
        {"auto-empty neither on nor off",
         7,
         60,
         1,
         0,
         {"", "", ""},
         "\nLeft double-click can Inspect the Trash"},
        {"right-click neither on nor off",
         0,
         60,
         1,
         3,
         {"", "", ""},
         "Auto-emptying of Trash is disabled"},
    };
    for (const Case& c : cases) {
        TooltipDesk desk;
        AppState& s = desk.app.state;
        s.AutoEmptyTrash = c.auto_empty;
        s.RefreshInterval = c.interval;
        s.ShowTrashOnDesk = c.on_desk;
        s.RightMenu = c.right_menu;
        desk.SetShortcuts(c.shortcuts[0], c.shortcuts[1], c.shortcuts[2]);
        UpdateStatusTooltip(desk.app);
        EXPECT_EQ(desk.tk.status_item_tooltip(), c.expected) << c.what;
    }
}

TEST(StatusTooltip, OtherOptionsDoNotChangeIt) {
    TooltipDesk desk;
    desk.SetShortcuts("⌘E", "", "");
    const std::string before = StatusTooltipText(desk.app);
    AppState& s = desk.app.state;
    s.ConfirmEmpty = 1;
    s.DeskTrashIconSize = 3;
    s.DeskTrashIconStyle = 6;
    s.CustomSound = 1;
    s.SfxAppName = "/tmp/bell.aiff";
    s.CountColor = 1;
    s.Login = 1;
    EXPECT_EQ(StatusTooltipText(desk.app), before);
}

TEST(StatusTooltip, AShortcutCountsOnlyOnceStored) {
    TooltipDesk desk;
    // All three are stored empty first, so a shortcut line could only come from the AppState copy
    // set next.
    desk.SetShortcuts("", "", "");
    desk.app.state.ShortKey1 = "⌘E";  // typed but not stored
    EXPECT_EQ(StatusTooltipText(desk.app), "Auto-emptying of Trash is disabled");
}

}  // namespace
}  // namespace kelvary
