/*
 * Builds the status menu on the headless toolkit and checks what follows from the settings:
 * entries, check marks, key equivalents, hot keys, the auto-empty timer, the tooltip and the
 * right-click menu. Settings and shortcuts are put into the App before BuildStatusItem, which
 * reads them; later changes go through Choose or a hot key press, whose events reach the program
 * through the dispatch. Describe turns a menu into lines of text, so a whole menu can be compared
 * at once. Tests that expect hot keys install a handler before building the menu.
 */
#include "menubar/status_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ids.h"
#include "hotkeys/hotkey_registry.h"
#include "menubar/menu_desk.h"

namespace kelvary {
namespace {

using headless::MenuEntry;
using headless::MenuEntryType;
using testing::MenuDesk;

// One line per entry: "id title [key] (disabled) (checked)", "---" for a separator and
// "title {" … "}" around a submenu.
void Describe(const std::vector<MenuEntry>& entries, std::vector<std::string>& lines) {
    // Appends to one shared list and calls itself for a submenu, so nested lines land between the
    // braces in menu order, without indentation.
    for (const MenuEntry& e : entries) {
        switch (e.type) {
            case MenuEntryType::kSeparator:
                lines.emplace_back("---");
                break;
            case MenuEntryType::kSubmenu:
                lines.push_back(e.title + " {");
                Describe(e.entries, lines);
                lines.emplace_back("}");
                break;
            case MenuEntryType::kItem: {
                std::string line = std::to_string(e.id) + " " + e.title;
                // An item without a shortcut has an empty key and gets no brackets. Otherwise the
                // modifiers come in the fixed order ⌃⌥⇧⌘, however the shortcut was written: id 6
                // with the key "," and command gives "6 Preferences... [⌘,]".
                if (!e.key.key.empty()) {
                    line += " [";
                    if (e.key.control) line += "⌃";
                    if (e.key.alt) line += "⌥";
                    if (e.key.shift) line += "⇧";
                    if (e.key.command) line += "⌘";
                    line += e.key.key + "]";
                }
                if (!e.enabled) line += " (disabled)";
                if (e.checked) line += " (checked)";
                lines.push_back(line);
                break;
            }
        }
    }
}

std::vector<std::string> DescribeStatusMenu(const HeadlessToolkit& tk) {
    std::vector<std::string> lines;
    const headless::MenuRecord* menu = tk.FindMenu(StatusMenu);
    // A missing menu gives an empty list, so a comparison fails with a readable difference instead
    // of following a null pointer.
    if (menu) Describe(menu->entries, lines);
    return lines;
}

TEST(StatusMenu, BuiltAtFirstRun) {
    MenuDesk desk;
    BuildStatusItem(desk.app);

    EXPECT_EQ(DescribeStatusMenu(desk.tk), (std::vector<std::string>{
                                               "1 Kelvary v1.06 (disabled)",
                                               "---",
                                               "2 Empty Trash",
                                               "3 Inspect Trash",
                                               "---",
                                               "5 Show Desktop Trash",
                                               "---",
                                               "4 Auto-empty Trash on Interval",
                                               "---",
                                               "6 Preferences... [⌘,]",
                                               "---",
                                               "More... {",
                                               "7 About",
                                               "---",
                                               "8 Give Feedback",
                                               "9 FAQs",
                                               "10 Kelvary User Guide",
                                               "11 Buy me a Coffee!",
                                               "---",
                                               "12 Check for Update",
                                               "}",
                                               "---",
                                               "13 Quit [⌘q]",
                                           }));
    // The items of the three actions end with the tab: no shortcut, no key equivalent.
    EXPECT_EQ(desk.tk.FindMenuItem(MenuEmptyTrash)->raw_text, "Empty Trash\t");
    EXPECT_EQ(desk.tk.status_item_menu(), StatusMenu);
    EXPECT_EQ(desk.tk.status_item_tooltip(), "Auto-emptying of Trash is disabled");
    EXPECT_TRUE(desk.tk.hotkeys().grabs().empty());
    EXPECT_FALSE(desk.AutoEmptyTimerRuns());
    EXPECT_FALSE(desk.tk.MenuExists(TrashPopupMenu));

    const headless::WindowRecord* host = desk.tk.FindWindow(EventHostWindow);
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->visible);
    EXPECT_FALSE(desk.tk.ChooseMenuItem(MenuTitle)) << "the title line is never a command";
}

TEST(StatusMenu, ShortcutsBecomeKeyEquivalentsAndHotKeys) {
    MenuDesk desk;
    // An empty handler is enough, as no key is pressed here; only the registrations are examined.
    ASSERT_TRUE(desk.tk.Hotkeys().InstallHandler([](HotkeyId) {}));
    desk.app.state.HotkeysReady = true;
    // ⌘F5 shows as ⌘5 (the label splits the key text) while the hot key is ⌘F5; five
    // characters get no "+" and the whole lower-cased text becomes a key without modifiers.
    desk.SetShortcuts("⇧⌘E", "⌘F5", "⌃⌥⇧⌘K");
    BuildStatusItem(desk.app);

    EXPECT_EQ(desk.tk.FindMenuItem(MenuEmptyTrash)->raw_text, "Empty Trash\tShift+Cmd+E");
    // The indices count the title and the separators too: 0 is the title, 1 a separator, so the
    // three actions stand at 2, 3 and 5.
    const std::vector<std::string> lines = DescribeStatusMenu(desk.tk);
    EXPECT_EQ(lines[2], "2 Empty Trash [⇧⌘e]");
    EXPECT_EQ(lines[3], "3 Inspect Trash [⌘5]");
    EXPECT_EQ(lines[5], "5 Show Desktop Trash [ctrlaltshiftcmdk]");

    const auto& grabs = desk.tk.hotkeys().grabs();
    ASSERT_EQ(grabs.size(), 3u);
    EXPECT_EQ(grabs[0].key_code, 14);  // E
    EXPECT_EQ(grabs[0].modifiers, hotkey_modifier::kShift + hotkey_modifier::kCommand);
    // The code comes from the shortcut and not from the label: F5 is 96, whereas the 5 shown in
    // the menu would be 23.
    EXPECT_EQ(grabs[1].key_code, 96);  // F5
    EXPECT_EQ(grabs[2].key_code, 40);  // K
    EXPECT_EQ(grabs[2].modifiers, 4096u + 2048u + 512u + 256u);
    std::vector<std::int64_t> events;
    // The list keeps the order of the grabs, so each entry's event number tells which action its
    // hot key starts.
    for (const HotkeyEntry& entry : desk.app.hotkeys.HotkeyList) {
        events.push_back(entry.event_number);
    }
    EXPECT_EQ(events, (std::vector<std::int64_t>{EventHotkeyEmpty, EventHotkeyInspect,
                                                 EventHotkeyToggleDesk}));
}

TEST(StatusMenu, AShortcutTheSystemRefusesKeepsItsLabel) {
    MenuDesk desk;
    ASSERT_TRUE(desk.tk.Hotkeys().InstallHandler([](HotkeyId) {}));
    desk.app.state.HotkeysReady = true;
    // The combination is taken before the menu is built, so the later registration of ⇧⌘E is the
    // one refused. The other two shortcuts are empty, so the list of grabs must end up empty.
    desk.tk.hotkeys().TakeCombination(14, hotkey_modifier::kShift + hotkey_modifier::kCommand);
    desk.SetShortcuts("⇧⌘E", "", "");
    BuildStatusItem(desk.app);

    EXPECT_TRUE(desk.tk.hotkeys().grabs().empty());
    EXPECT_EQ(desk.tk.FindMenuItem(MenuEmptyTrash)->raw_text, "Empty Trash\tShift+Cmd+E");
}

TEST(StatusMenu, CheckMarksTimerAndPopupFollowTheSettings) {
    struct Case {
        std::uint8_t on_desk;
        std::uint8_t auto_empty;
        std::uint8_t right_menu;
        bool timer;
        bool popup;
    };
    // Any value but 0 shows a check mark; only 1 starts the timer or makes the pop-up menu.
    const Case cases[] = {
        {0, 0, 0, false, false},
        {1, 1, 1, true, true},
        {3, 7, 2, false, false},
    };
    for (const Case& c : cases) {
        MenuDesk desk;
        desk.app.state.ShowTrashOnDesk = c.on_desk;
        desk.app.state.AutoEmptyTrash = c.auto_empty;
        desk.app.state.RightMenu = c.right_menu;
        BuildStatusItem(desk.app);
        // std::to_string widens the byte to an int and gives the number; streamed as it is, a
        // uint8_t would usually appear as a character.
        const std::string what = "desk " + std::to_string(c.on_desk) + " auto " +
                                 std::to_string(c.auto_empty) + " right " +
                                 std::to_string(c.right_menu);
        EXPECT_EQ(desk.tk.FindMenuItem(MenuShowDesktopTrash)->checked, c.on_desk != 0) << what;
        EXPECT_EQ(desk.tk.FindMenuItem(MenuAutoEmpty)->checked, c.auto_empty != 0) << what;
        EXPECT_EQ(desk.AutoEmptyTimerRuns(), c.timer) << what;
        EXPECT_EQ(desk.tk.MenuExists(TrashPopupMenu), c.popup) << what;
    }
}

TEST(StatusMenu, RightClickMenuExistsBeforeTheDesktopTrash) {
    MenuDesk desk;
    desk.app.state.RightMenu = 1;
    BuildStatusItem(desk.app);

    const headless::MenuRecord* popup = desk.tk.FindMenu(TrashPopupMenu);
    ASSERT_NE(popup, nullptr);
    std::vector<std::string> lines;
    Describe(popup->entries, lines);
    // The pop-up menu has its own ids, 15 and 16, for titles the status menu lists as 3 and 2, so
    // a lookup by id cannot confuse the two.
    EXPECT_EQ(lines, (std::vector<std::string>{"15 Inspect Trash", "---", "16 Empty Trash"}));
    EXPECT_FALSE(desk.tk.WindowExists(DesktopTrashWindow));
}

TEST(AutoEmptyItem, SwitchesTheTimerStoresAndRetellsTheTooltip) {
    MenuDesk desk;
    BuildStatusItem(desk.app);
    ASSERT_FALSE(desk.AutoEmptyTimerRuns());

    EXPECT_EQ(desk.Choose(MenuAutoEmpty), Dispatch::kHandled);
    EXPECT_TRUE(desk.tk.FindMenuItem(MenuAutoEmpty)->checked);
    // Stored opens the preferences file anew, so this checks the file and not the App's memory.
    EXPECT_EQ(desk.Stored(key::AutoEmptyTrash), 1);
    ASSERT_TRUE(desk.AutoEmptyTimerRuns());
    // MenuDesk sets RefreshInterval to 60 minutes; times 60000 that is 3600000 ms, the 1 hour of
    // the tooltip.
    EXPECT_EQ(desk.tk.ActiveTimers().front().period_ms, 60 * 60000);
    EXPECT_EQ(desk.tk.status_item_tooltip(),
              "Auto-emptying of Trash is enabled\nYour Trash will be emptied every 1 hour");

    EXPECT_EQ(desk.Choose(MenuAutoEmpty), Dispatch::kHandled);
    EXPECT_FALSE(desk.tk.FindMenuItem(MenuAutoEmpty)->checked);
    EXPECT_EQ(desk.Stored(key::AutoEmptyTrash), 0);
    EXPECT_FALSE(desk.AutoEmptyTimerRuns());
    EXPECT_EQ(desk.tk.status_item_tooltip(), "Auto-emptying of Trash is disabled");
}

TEST(AutoEmptyItem, SwitchingOnCountsAFullPeriodFromNow) {
    MenuDesk desk;
    desk.app.state.AutoEmptyTrash = 1;
    BuildStatusItem(desk.app);
    // Off after 40 minutes, on again after 45: the next run is due at 105 minutes, not at the 60
    // of the first timer.
    desk.tk.AdvanceClock(40 * 60000);
    desk.Choose(MenuAutoEmpty);
    desk.tk.AdvanceClock(5 * 60000);
    desk.Choose(MenuAutoEmpty);

    ASSERT_TRUE(desk.AutoEmptyTimerRuns());
    EXPECT_EQ(desk.tk.ActiveTimers().front().next_due_ms, desk.tk.Now() + 60 * 60000);
}

TEST(AutoEmptyItem, AStoredValueOutsideZeroAndOneLeavesTheTimerAlone) {
    MenuDesk desk;
    desk.app.state.AutoEmptyTrash = 5;
    BuildStatusItem(desk.app);
    ASSERT_FALSE(desk.AutoEmptyTimerRuns());

    desk.Choose(MenuAutoEmpty);

    // Each choice replaces the value by 1 minus itself. That swaps 0 and 1, but takes 5 to 252 and
    // would take 252 back to 5, so the timer is neither started nor stopped and the tooltip stays
    // empty.
    EXPECT_EQ(desk.app.state.AutoEmptyTrash, 252);    // 1 - 5 as a byte
    EXPECT_EQ(desk.Stored(key::AutoEmptyTrash), -4);  // bytes are stored sign-widened
    EXPECT_TRUE(desk.tk.FindMenuItem(MenuAutoEmpty)->checked);
    EXPECT_FALSE(desk.AutoEmptyTimerRuns());
    EXPECT_EQ(desk.tk.status_item_tooltip(), "");
}

TEST(AutoEmptyItem, IntervalChoiceFollowsWhileThePreferencesAreOpen) {
    MenuDesk desk;
    BuildStatusItem(desk.app);
    // The preferences window with its interval drop-down, disabled while auto-empty is off.
    ASSERT_TRUE(desk.tk.OpenWindow(PreferencesWindow, 0, 0, 320, 510, "Preferences",
                                   window_flag::kTitledClosable | window_flag::kCentered));
    ASSERT_EQ(desk.tk.CreateDropDown(IntervalCombo, PreferencesWindow, Rect{10, 10, 100, 20}),
              IntervalCombo);
    // The window is built by hand here, so the drop-down is disabled by hand as well; otherwise
    // the first choice would have nothing to change.
    desk.tk.DisableControl(IntervalCombo, true);

    desk.Choose(MenuAutoEmpty);
    EXPECT_TRUE(desk.tk.FindControl(IntervalCombo)->enabled);
    desk.Choose(MenuAutoEmpty);
    EXPECT_FALSE(desk.tk.FindControl(IntervalCombo)->enabled);
}

TEST(HotKeys, APressAnywhereEmptiesTheTrashLikeTheMenuItem) {
    MenuDesk desk;
    desk.SetShortcuts("⇧⌘E", "", "");
    // The handler has to be installed before the menu is built, because building registers the
    // shortcuts.
    ASSERT_TRUE(InstallHotkeyHandler(desk.app));
    BuildStatusItem(desk.app);
    ASSERT_TRUE(desk.app.trash.Put(desk.home.Write("old report.txt", "x")).ok());

    ASSERT_TRUE(desk.tk.hotkeys().Press(14, hotkey_modifier::kShift + hotkey_modifier::kCommand));
    // The press only queues an event; nothing is emptied until DispatchQueued hands it on.
    ASSERT_EQ(desk.tk.queue().size(), 1u);
    EXPECT_EQ(desk.tk.queue().events()[0].kind, EventHotkeyEmpty);
    EXPECT_EQ(desk.DispatchQueued(), Dispatch::kHandled);
    // Dispatch can return before the trash is empty, so the work has to finish before Count is
    // read.
    EXPECT_TRUE(desk.tk.FinishBackgroundWork()) << "the empty runs in the background";

    EXPECT_EQ(desk.app.trash.Count().value(), 0u);
    // The modifiers have to match exactly: the same key with command alone starts nothing.
    EXPECT_FALSE(desk.tk.hotkeys().Press(14, hotkey_modifier::kCommand)) << "not registered";
}

}  // namespace
}  // namespace kelvary
