// Windows, controls, menus, the user's actions, the environment and the record of what the
// application did, on the headless Toolkit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/local_http_server.h"
#include "toolkit/headless_fixture.h"
#include "toolkit/hotkey_system.h"

namespace kelvary::testing {
namespace {

using headless::ControlKind;
using headless::JournalKind;
using headless::MenuEntry;
using headless::MenuEntryType;

// Exercises the headless Toolkit from both its sides. Application calls open windows, add controls
// and build menus, while calls such as ClickControl, DropFiles and ChooseMenuItem stand in for the
// user and return false where a user could not act. The user's actions mostly reach the
// application as queued events, so a test acts, drains the queue and compares. Programs, web
// requests and opened URLs leave records, and a journal keeps the order of different kinds of
// happenings. Order matters: a control needs its window first, and a menu item goes into the menu
// being built.
constexpr unsigned kPrefsFlags = window_flag::kTitledClosable | window_flag::kCentered;  // 68
constexpr unsigned kCanFlags =
    window_flag::kBorderless | window_flag::kCentered | window_flag::kInvisible;  // 193

// ---- Windows ----------------------------------------------------------------------------------

TEST_F(HeadlessTest, CentredWindowIsCentredOnTheFirstScreen) {
    // The first screen does not start at the origin and a second one lies to its left, so a
    // centring that left out the screen's offset or used the whole desktop would show.
    tk.SetScreens({{100, 50, 1000, 800}, {-1280, 0, 1280, 1024}});
    ASSERT_TRUE(tk.OpenWindow(2, 0, 0, 320, 510, "Preferences", kPrefsFlags));
    // 100 + 680 / 2 = 440. The position 0, 0 passed to OpenWindow is overridden by the centring
    // flag.
    EXPECT_EQ(tk.WindowX(2), 100 + (1000 - 320) / 2);
    EXPECT_EQ(tk.WindowY(2), 50 + (800 - 510) / 2);
    EXPECT_EQ(tk.WindowContentWidth(2), 320);
    EXPECT_EQ(tk.WindowContentHeight(2), 510);

    ASSERT_TRUE(tk.OpenWindow(3, 7, 9, 10, 10, "", 0));
    EXPECT_EQ(tk.WindowX(3), 7);
    EXPECT_EQ(tk.WindowY(3), 9);

    // Without a screen there is nothing to centre on, so the centring flag has no effect and the
    // window keeps the position it was given.
    tk.SetScreens({});
    EXPECT_EQ(tk.ScreenCount(), 0);
    EXPECT_EQ(tk.ScreenRect(0), Rect{});
    ASSERT_TRUE(tk.OpenWindow(4, 5, 6, 10, 10, "", kPrefsFlags));
    EXPECT_EQ(tk.WindowX(4), 5);
}

TEST_F(HeadlessTest, DefaultEnvironment) {
    EXPECT_EQ(tk.ScreenCount(), 1);
    EXPECT_EQ(tk.ScreenRect(0), (Rect{0, 0, 1920, 1080}));
    // An index outside the list gives an empty rectangle and no failure report, which TearDown
    // would catch.
    EXPECT_EQ(tk.ScreenRect(1), Rect{});
    EXPECT_EQ(tk.ScreenRect(-1), Rect{});
    EXPECT_EQ(tk.QuerySystemVersion().minor, 4);
    tk.SetSystemVersion({5, 15, 7});
    EXPECT_EQ(tk.QuerySystemVersion().minor, 15);
    // The default screen is 1920 wide; the position is kept as set and not moved onto it.
    tk.SetMousePosition({2500, 40});
    EXPECT_EQ(tk.MousePosition(), (Point{2500, 40}));
}

TEST_F(HeadlessTest, VisibleWindowBecomesKeyAndInvisibleOneIsNeitherShownNorKey) {
    ASSERT_TRUE(tk.OpenWindow(2, 0, 0, 320, 510, "Preferences", kPrefsFlags));
    EXPECT_EQ(tk.KeyWindow(), 2);
    ASSERT_TRUE(tk.OpenWindow(1, 0, 0, 128, 128, "", kCanFlags));
    EXPECT_FALSE(tk.FindWindow(1)->visible);
    EXPECT_EQ(tk.KeyWindow(), 2);

    // Asking to activate a window that is not shown changes nothing, and the key window stays as
    // it was. Showing the window is what makes it key.
    tk.MakeWindowActive(1);
    EXPECT_EQ(tk.KeyWindow(), 2);
    tk.SetWindowHidden(1, false);
    EXPECT_TRUE(tk.FindWindow(1)->visible);
    EXPECT_EQ(tk.KeyWindow(), 1);
    tk.MakeWindowActive(2);
    EXPECT_EQ(tk.KeyWindow(), 2);
    // Hiding the key window leaves no key window, although window 1 is still visible; the role
    // does not pass on by itself.
    tk.SetWindowHidden(2, true);
    EXPECT_EQ(tk.KeyWindow(), kNone);

    tk.KeepWindowOnTop(1, true);
    tk.EnableFileDrop(1);
    EXPECT_TRUE(tk.FindWindow(1)->on_top);
    EXPECT_TRUE(tk.FindWindow(1)->drop_enabled);
    EXPECT_EQ(tk.FindWindow(1)->flags, kCanFlags);
    EXPECT_EQ(tk.FindWindow(2)->title, "Preferences");
}

TEST_F(HeadlessTest, EveryMoveIncludingTheProgramsOwnPostsAMoveEvent) {
    ASSERT_TRUE(tk.OpenWindow(1, 0, 0, 128, 128, "", kCanFlags));
    // Placing a new window, centred or not, is not a move and posts nothing.
    EXPECT_TRUE(tk.queue().empty());
    // kNone leaves that coordinate or size as it is: here x changes while y stays at the centred
    // (1080 - 128) / 2 = 476.
    tk.MoveWindow(1, 300, kNone, kNone, kNone);
    EXPECT_EQ(tk.FindWindow(1)->frame, (Rect{300, (1080 - 128) / 2, 128, 128}));
    // Two move events for one window would merge if they met in the queue; this event keeps them
    // apart so both can be counted.
    tk.PostEvent(70000);
    tk.MoveWindow(1, kNone, 20, 64, kNone);
    EXPECT_EQ(tk.FindWindow(1)->frame, (Rect{300, 20, 64, 128}));

    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, kind::kMoveWindow);
    EXPECT_EQ(events[0].window, 1);
    EXPECT_EQ(events[2].kind, kind::kMoveWindow);
    tk.MoveWindow(9, 1, 1, 1, 1);
    EXPECT_TRUE(tk.queue().empty());
}

// ---- Controls ---------------------------------------------------------------------------------

TEST_F(HeadlessTest, ControlsShareOneNumberSpaceAcrossWindows) {
    ASSERT_TRUE(tk.OpenWindow(1, 0, 0, 128, 128, "", kCanFlags));
    ASSERT_TRUE(tk.OpenWindow(2, 0, 0, 320, 510, "Preferences", kPrefsFlags));
    ASSERT_EQ(tk.CreateTextLabel(14, 1, {0, 0, 30, 20}, "3", kLabelCentered), 14);
    // Number 14 is taken by the label in window 1. Creating the button under the same number
    // removes the label, even though the button goes into another window.
    ASSERT_EQ(tk.CreatePushButton(14, 2, {20, 380, 48, 22}, "Play"), 14);
    EXPECT_TRUE(tk.ControlsOf(1).empty());
    EXPECT_EQ(tk.FindControl(14)->kind, ControlKind::kPushButton);
    EXPECT_EQ(tk.FindControl(14)->window, 2);

    // Window 5 was never opened, so the call returns kNone and leaves number 9 unused.
    EXPECT_EQ(tk.CreateCheckBox(9, 5, {0, 0, 1, 1}, "no window"), kNone);
    EXPECT_FALSE(tk.ControlExists(9));
}

TEST_F(HeadlessTest, AnyNumberGivesFreshNumbersThatNeverTakeTheProgramsOwn) {
    ASSERT_TRUE(tk.OpenWindow(2, 0, 0, 320, 510, "Preferences", kPrefsFlags));
    std::vector<int> numbers(3);
    for (int& n : numbers) n = tk.CreateTextLabel(kAnyNumber, 2, {20, 24, 300, 25}, "label", 0);
    EXPECT_NE(numbers[0], numbers[1]);
    EXPECT_NE(numbers[1], numbers[2]);
    for (int n : numbers) {
        // Numbers are shared by all windows, so a later control with a fixed number would replace
        // one of these if the ranges met. The low numbers up to 25 are left to the program.
        EXPECT_GT(n, 25);
        EXPECT_TRUE(tk.ControlExists(n));
    }
    // kAnyNumber is a request to the Toolkit; no control is stored under it.
    EXPECT_FALSE(tk.ControlExists(kAnyNumber));
    EXPECT_EQ(tk.ControlsOf(2).size(), 3u);
}

TEST_F(HeadlessTest, ControlsKeepWhatTheProgramSetsOnThem) {
    ASSERT_TRUE(tk.OpenWindow(2, 0, 0, 320, 510, "Preferences", kPrefsFlags));
    ASSERT_TRUE(tk.LoadFont(2, ".AppleSystemUIFont", 12, false));
    ASSERT_EQ(tk.CreateTextLabel(22, 2, {20, 382, 300, 25}, "x", kLabelCentered), 22);
    // The default font applies to controls created from here on. The label above keeps kNone, and
    // the check box made after the reset gets kNone again.
    tk.SetDefaultControlFont(2);
    ASSERT_EQ(tk.CreateImageButton(10, 2, {240, 258, 32, 32}, 700), 10);
    ASSERT_EQ(tk.CreateDropDown(7, 2, {170, 140, 110, 25}), 7);
    ASSERT_EQ(tk.CreateShortcutField(4, 2, {170, 20, 100, 25}, ""), 4);
    tk.SetDefaultControlFont(kNone);
    ASSERT_EQ(tk.CreateCheckBox(9, 2, {20, 254, 300, 25}, "On top"), 9);

    EXPECT_EQ(tk.FindControl(22)->font, kNone);
    EXPECT_EQ(tk.FindControl(10)->font, 2);
    EXPECT_EQ(tk.FindControl(4)->font, 2);
    EXPECT_EQ(tk.FindControl(9)->font, kNone);
    EXPECT_EQ(tk.DefaultControlFont(), kNone);
    // A font set on one control changes that control later on, with the default left alone.
    tk.SetControlFont(9, 2);
    EXPECT_EQ(tk.FindControl(9)->font, 2);

    EXPECT_EQ(tk.FindControl(22)->label_flags, kLabelCentered);
    EXPECT_EQ(tk.FindControl(22)->frame, (Rect{20, 382, 300, 25}));
    EXPECT_EQ(tk.FindControl(10)->image, 700);
    tk.SetControlColor(22, ColorAttribute::kText, 0xAAAAAA);
    tk.SetControlColor(22, ColorAttribute::kBackground, 0xEBEBEB);
    EXPECT_EQ(tk.FindControl(22)->text_color, 0xAAAAAAu);
    EXPECT_EQ(tk.FindControl(22)->background_color, 0xEBEBEBu);
    // A colour that was not set stays absent, so it can be told from black, whose value is 0.
    EXPECT_FALSE(tk.FindControl(9)->text_color.has_value());
    tk.SetControlTooltip(10, "If enabled, ...");
    EXPECT_EQ(tk.FindControl(10)->tooltip, "If enabled, ...");
    tk.SetControlPlaceholder(4, "add shortcut");
    EXPECT_EQ(tk.FindControl(4)->placeholder, "add shortcut");
    tk.SetControlText(4, "⌃⌥T");
    EXPECT_EQ(tk.ControlText(4), "⌃⌥T");
    tk.DisableControl(9, true);
    tk.HideControl(22, true);
    EXPECT_FALSE(tk.FindControl(9)->enabled);
    EXPECT_TRUE(tk.FindControl(22)->hidden);

    // -1 means that nothing is selected, the state of a list without items.
    EXPECT_EQ(tk.ControlState(7), -1);
    for (const char* item : {"30 minutes", "1 hour", "2 hours"}) tk.AddDropDownItem(7, item);
    tk.SetControlState(7, 1);
    EXPECT_EQ(tk.ControlState(7), 1);
    // With three items the valid indexes are 0 to 2. An index past the end clears the selection of
    // item 1 and does not keep it.
    tk.SetControlState(7, 3);
    EXPECT_EQ(tk.ControlState(7), -1);
    EXPECT_EQ(tk.FindControl(7)->items.size(), 3u);
    // Texts, states and selections set by the program post no control events, whereas a window
    // moved by the program does post one.
    EXPECT_TRUE(tk.queue().empty());

    tk.FreeControl(9);
    EXPECT_FALSE(tk.ControlExists(9));
}

// ---- Menus ------------------------------------------------------------------------------------

class HeadlessMenus : public HeadlessTest {
protected:
    // Builds the menu through a current position: items go into the menu created last, or into the
    // submenu from OpenSubmenu until CloseSubmenu. Without that closing call, Quit would end up
    // under More... A tab in the text separates the title from its key.
    void SetUp() override {
        tk.CreatePopupMenu(0);
        tk.AddMenuItem(1, "Kelvary v1.06");
        tk.AddMenuSeparator();
        tk.AddMenuItem(2, "Empty Trash\tCMD+SHIFT+E");
        tk.OpenSubmenu("More...");
        tk.AddMenuItem(7, "About");
        tk.AddMenuSeparator();
        tk.AddMenuItem(12, "Check for &Update");
        tk.CloseSubmenu();
        tk.AddMenuItem(13, "Quit\tCmd+Q");
        tk.DisableMenuItem(0, 1, true);
    }
};

TEST_F(HeadlessMenus, ItemsGoToTheMenuOrSubmenuBeingBuilt) {
    const headless::MenuRecord* menu = tk.FindMenu(0);
    ASSERT_NE(menu, nullptr);
    // The top level holds two items, a separator, the submenu and Quit. The three entries inside
    // the submenu are not counted.
    ASSERT_EQ(menu->entries.size(), 5u);
    EXPECT_EQ(menu->entries[1].type, MenuEntryType::kSeparator);
    const MenuEntry& more = menu->entries[3];
    EXPECT_EQ(more.type, MenuEntryType::kSubmenu);
    EXPECT_EQ(more.title, "More...");
    ASSERT_EQ(more.entries.size(), 3u);
    EXPECT_EQ(more.entries[0].id, 7);
    EXPECT_EQ(more.entries[1].type, MenuEntryType::kSeparator);
    EXPECT_EQ(menu->entries[4].id, 13);

    const MenuEntry* quit = tk.FindMenuItem(13);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->raw_text, "Quit\tCmd+Q");
    // The part after the tab is parsed into the key, with Q stored as a lowercase q, while
    // raw_text keeps the string as it was passed.
    EXPECT_EQ(quit->title, "Quit");
    EXPECT_EQ(quit->key.key, "q");
    EXPECT_TRUE(quit->key.command);
    const MenuEntry* empty = tk.FindMenuItem(2);
    EXPECT_TRUE(empty->key.shift && empty->key.command);
    // The ampersand in the text is dropped from the title and does not show.
    EXPECT_EQ(tk.FindMenuItem(12)->title, "Check for Update");

    // Creating another menu moves the building position to it, so the next item goes there and the
    // first menu keeps its five entries.
    tk.CreatePopupMenu(14);
    tk.AddMenuItem(15, "Inspect Trash");
    EXPECT_EQ(tk.FindMenu(14)->entries.size(), 1u);
    EXPECT_EQ(tk.FindMenu(0)->entries.size(), 5u);
}

TEST_F(HeadlessMenus, ItemsAreEnabledWhenAddedAndNeverEnableThemselves) {
    EXPECT_TRUE(tk.FindMenuItem(2)->enabled);
    EXPECT_FALSE(tk.FindMenuItem(1)->enabled);
    // The new text replaces title and key, but the item stays disabled as SetUp left it, and so
    // does setting the check mark.
    tk.SetMenuItemText(0, 1, "Kelvary\tCmd+K");
    tk.SetMenuItemChecked(0, 1, true);
    const MenuEntry* title = tk.FindMenuItem(1);
    EXPECT_FALSE(title->enabled);
    EXPECT_TRUE(title->checked);
    EXPECT_EQ(title->title, "Kelvary");
    EXPECT_EQ(title->key.key, "k");

    // Item 7 sits in the submenu and is reached through the number of the menu that contains it.
    tk.DisableMenuItem(0, 7, true);
    EXPECT_FALSE(tk.FindMenuItem(7)->enabled);
    tk.DisableMenuItem(0, 7, false);
    EXPECT_TRUE(tk.FindMenuItem(7)->enabled);
    // Addressed through the wrong menu, nothing changes.
    tk.DisableMenuItem(14, 7, true);
    EXPECT_TRUE(tk.FindMenuItem(7)->enabled);
}

TEST_F(HeadlessMenus, ChoosingAnItemPostsAMenuEventOnlyWhenAUserCould) {
    EXPECT_FALSE(tk.ChooseMenuItem(1));   // disabled
    // Both refusals are reported through the return value and leave the queue empty, so the
    // application would notice nothing.
    EXPECT_FALSE(tk.ChooseMenuItem(99));  // no such item
    EXPECT_TRUE(tk.queue().empty());

    EXPECT_TRUE(tk.ChooseMenuItem(7));
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kind::kMenu);
    EXPECT_EQ(events[0].object, 7);

    // Freeing the menu takes the items in its submenu with it, and it also ends the building, so a
    // later AddMenuItem has no place to go.
    tk.FreeMenu(0);
    EXPECT_FALSE(tk.MenuExists(0));
    EXPECT_FALSE(tk.ChooseMenuItem(7));
    // Nothing is being built any more.
    tk.AddMenuItem(20, "Stray");
    EXPECT_EQ(tk.FindMenuItem(20), nullptr);
}

TEST_F(HeadlessMenus, PopupMenuIsRecordedAtTheMousePosition) {
    ASSERT_TRUE(tk.OpenWindow(1, 0, 0, 128, 128, "", kCanFlags));
    tk.SetMousePosition({900, 500});
    tk.ShowPopupMenu(0, 1);
    // There is no menu 33, so this call adds no record and the count below stays at one.
    tk.ShowPopupMenu(33, 1);
    ASSERT_EQ(tk.popups().size(), 1u);
    EXPECT_EQ(tk.popups()[0].menu, 0);
    EXPECT_EQ(tk.popups()[0].window, 1);
    EXPECT_EQ(tk.popups()[0].at, (Point{900, 500}));
    EXPECT_EQ(tk.journal().back().kind, JournalKind::kPopupMenu);
}

// ---- The user's actions -----------------------------------------------------------------------

class HeadlessUser : public HeadlessTest {
protected:
    // Sets up one window for each case a user can meet: 0 is open but not shown, 1 is shown
    // without a title bar, and 2 is titled with a close button. The tests use number 7 or 9 for a
    // window that does not exist.
    void SetUp() override {
        ASSERT_TRUE(tk.OpenWindow(0, 0, 0, 0, 0, "", window_flag::kInvisible));
        ASSERT_TRUE(tk.OpenWindow(1, 0, 0, 128, 128, "", window_flag::kBorderless));
        ASSERT_TRUE(tk.OpenWindow(2, 0, 0, 320, 510, "Preferences", kPrefsFlags));
    }
};

TEST_F(HeadlessUser, CloseButtonNeedsATitledWindowWithCloseButton) {
    // The three refusals differ: window 1 has no close button, window 0 is not shown, and window 7
    // is not there.
    EXPECT_FALSE(tk.PressCloseButton(1));
    EXPECT_FALSE(tk.PressCloseButton(0));
    EXPECT_FALSE(tk.PressCloseButton(7));
    EXPECT_TRUE(tk.queue().empty());
    EXPECT_TRUE(tk.PressCloseButton(2));
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kind::kCloseWindow);
    EXPECT_EQ(events[0].window, 2);
    // The window stays open until the program closes it.
    EXPECT_TRUE(tk.WindowExists(2));
}

// The keyboard reaches only what a user could reach: a shown window, a control that is enabled,
// shown and not a text label; Escape is a close button only where there is one.
TEST_F(HeadlessUser, KeysNeedAShownWindowAndFocusAControlThatTakesIt) {
    const KeyPress escape{"⎋", 0};
    const KeyPress tab{"Tab", 0};
    EXPECT_FALSE(tk.PressKey(0, tab));
    EXPECT_FALSE(tk.PressKey(7, tab));
    // The result tells whether the window received the key, not whether anything came of it: a
    // borderless window takes Escape and does nothing.
    EXPECT_TRUE(tk.PressKey(1, escape));
    EXPECT_TRUE(tk.queue().empty()) << "a borderless window has no close button";

    ASSERT_EQ(tk.CreateTextLabel(30, 2, {20, 20, 100, 25}, "label", 0), 30);
    ASSERT_EQ(tk.CreateCheckBox(9, 2, {20, 60, 300, 25}, "box"), 9);
    ASSERT_EQ(tk.CreateShortcutField(4, 2, {170, 100, 100, 25}, ""), 4);
    ASSERT_EQ(tk.CreateCheckBox(16, 2, {20, 140, 300, 25}, "hidden"), 16);
    tk.HideControl(16, true);
    EXPECT_FALSE(tk.FocusControl(30));
    EXPECT_FALSE(tk.FocusControl(16));
    EXPECT_EQ(tk.FocusedControl(2), kNone);
    // The label comes first but cannot take the focus, so Tab lands on check box 9.
    ASSERT_TRUE(tk.PressKey(2, tab));
    EXPECT_EQ(tk.FocusedControl(2), 9);
    tk.DisableControl(9, true);
    EXPECT_EQ(tk.FocusedControl(2), kNone) << "a disabled control loses the focus";
    // With 9 disabled and 16 hidden, the shortcut field is the one control left that Tab can
    // reach.
    ASSERT_TRUE(tk.PressKey(2, tab));
    EXPECT_EQ(tk.FocusedControl(2), 4);
    EXPECT_TRUE(tk.queue().empty());
    ASSERT_TRUE(tk.PressKey(2, escape));
    EXPECT_TRUE(tk.queue().empty()) << "the field takes its Escape";
    tk.DisableControl(9, false);
    // Shift makes Tab go backwards, from field 4 to check box 9, which is enabled again.
    ASSERT_TRUE(tk.PressKey(2, {"Tab", hotkey_modifier::kShift}));
    EXPECT_EQ(tk.FocusedControl(2), 9);
    // A check box has no use for Escape, so the same key that the field kept for itself now asks
    // the window to close.
    ASSERT_TRUE(tk.PressKey(2, escape));
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kind::kCloseWindow);
    EXPECT_EQ(events[0].window, 2);
}

TEST_F(HeadlessUser, DropsNeedAWindowThatTakesThemAndAtLeastOnePath) {
    EXPECT_FALSE(tk.DropFiles(1, {"/tmp/a"}));
    tk.EnableFileDrop(1);
    // The window takes drops by now, so the empty list is what makes this one fail.
    EXPECT_FALSE(tk.DropFiles(1, {}));
    EXPECT_FALSE(tk.DropFiles(5, {"/tmp/a"}));
    EXPECT_TRUE(tk.queue().empty());

    EXPECT_TRUE(tk.DropFiles(1, {"/tmp/a b", "/tmp/line\nfeed"}));
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kind::kDrop);
    EXPECT_EQ(events[0].window, 1);
    // One drop makes one event however many files it holds, and each path stays whole here, line
    // feeds included.
    EXPECT_EQ(events[0].paths, (std::vector<std::string>{"/tmp/a b", "/tmp/line\nfeed"}));
    // The text form joins the paths with line feeds, so these two paths read as three lines; code
    // that needs the exact paths takes them from `paths`. The drained event is still the current
    // one.
    EXPECT_EQ(tk.CurrentEvent()->DropFileText(), "/tmp/a b\n/tmp/line\nfeed");
}

TEST_F(HeadlessUser, HiddenOrMissingWindowsTakeNoClicksDragsOrDrops) {
    // Turned on so that the refused drop below can only come from the window being hidden.
    tk.EnableFileDrop(0);
    EXPECT_FALSE(tk.RightClickWindow(0));
    EXPECT_FALSE(tk.DoubleClickWindow(0));
    EXPECT_FALSE(tk.DragWindow(0, 5, 5));
    EXPECT_FALSE(tk.DropFiles(0, {"/tmp/a"}));
    EXPECT_FALSE(tk.RightClickWindow(9));
    EXPECT_TRUE(tk.queue().empty());
}

TEST_F(HeadlessUser, BackgroundClicksAndDragsPostTheirEvents) {
    EXPECT_TRUE(tk.RightClickWindow(1));
    EXPECT_TRUE(tk.DoubleClickWindow(1));
    EXPECT_TRUE(tk.DragWindow(1, 40, 60));
    EXPECT_EQ(tk.WindowX(1), 40);
    EXPECT_EQ(tk.WindowY(1), 60);
    std::vector<int> kinds;
    for (const Event& e : Drain()) {
        EXPECT_EQ(e.window, 1);
        kinds.push_back(e.kind);
    }
    EXPECT_EQ(kinds,
              (std::vector<int>{kind::kRightClick, kind::kLeftDoubleClick, kind::kMoveWindow}));
}

TEST_F(HeadlessUser, GeneratedEventsMergeWithAnIdenticalLastOneButProgramEventsNever) {
    EXPECT_TRUE(tk.DragWindow(1, 10, 10));
    EXPECT_TRUE(tk.DragWindow(1, 20, 20));
    EXPECT_EQ(tk.queue().size(), 1u);
    EXPECT_TRUE(tk.RightClickWindow(1));
    EXPECT_TRUE(tk.DragWindow(1, 30, 30));
    // The first two drags share one event. The right click then ends the run, so the third drag
    // gets an event of its own.
    EXPECT_EQ(tk.queue().size(), 3u);
    // The drags went to 10, 20 and 30. Ending at 30 and not at 60 shows that DragWindow takes a
    // position, not a distance.
    EXPECT_EQ(tk.WindowX(1), 30);

    tk.PostEvent(70000);
    tk.PostEvent(70000);
    // Two identical program events in a row both stay, which brings the three to five. An
    // application may thus count on receiving each event it posts.
    EXPECT_EQ(tk.queue().size(), 5u);
}

TEST_F(HeadlessUser, ApplicationMenuCommandsAndTheSystemsTermination) {
    // These commands arrive as ordinary menu events with the negative number as their object. 0
    // and positive numbers are refused here, since the program's own menu items use them.
    for (int command : {-2, -3, -4}) EXPECT_TRUE(tk.ChooseApplicationMenuCommand(command));
    EXPECT_FALSE(tk.ChooseApplicationMenuCommand(0));
    EXPECT_FALSE(tk.ChooseApplicationMenuCommand(2));
    tk.PostEvent(70000);
    tk.RequestTermination();
    std::vector<int> seen;
    for (const Event& e : Drain()) {
        // The program's event in between is left out of the list; it was posted to show that it
        // does not disturb the order of the others.
        if (e.kind == kind::kMenu) seen.push_back(e.object);
        if (e.kind == kind::kQuitRequest) seen.push_back(kind::kQuitRequest);
    }
    EXPECT_EQ(seen, (std::vector<int>{-2, -3, -4, kind::kQuitRequest}));
}

TEST_F(HeadlessUser, ControlClicksFollowWhatTheControlIs) {
    ASSERT_EQ(tk.CreateCheckBox(16, 2, {20, 284, 300, 25}, "Confirm"), 16);
    ASSERT_EQ(tk.CreatePushButton(21, 2, {230, 354, 60, 25}, "Select..."), 21);
    ASSERT_EQ(tk.CreateImageButton(10, 2, {240, 258, 32, 32}, 3), 10);
    ASSERT_EQ(tk.CreateTextLabel(22, 2, {20, 382, 300, 25}, "No sound", kLabelCentered), 22);

    EXPECT_TRUE(tk.ClickControl(16));
    EXPECT_EQ(tk.ControlState(16), 1);
    EXPECT_TRUE(tk.ClickControl(21));
    // The click on 21 lies between the two clicks on 16. Without it their events would be
    // identical neighbours and merge, and one toggle would be lost from the count.
    EXPECT_TRUE(tk.ClickControl(16));
    EXPECT_EQ(tk.ControlState(16), 0);
    EXPECT_TRUE(tk.ClickControl(10));
    EXPECT_FALSE(tk.ClickControl(22));
    EXPECT_FALSE(tk.ClickControl(99));

    tk.DisableControl(21, true);
    EXPECT_FALSE(tk.ClickControl(21));
    tk.HideControl(10, true);
    EXPECT_FALSE(tk.ClickControl(10));
    // The check box itself is still enabled and shown, so the refusal that follows comes from its
    // window.
    tk.SetWindowHidden(2, true);
    EXPECT_FALSE(tk.ClickControl(16));
    // A refused click leaves the state alone; after on and off it is still 0.
    EXPECT_EQ(tk.ControlState(16), 0);

    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 4u);
    for (const Event& e : events) {
        EXPECT_EQ(e.kind, kind::kControl);
        EXPECT_EQ(e.window, 2);
        // Push button, image button and check box all report the same type. The application learns
        // the new state of a check box by asking for it.
        EXPECT_EQ(e.type, control_event::kClicked);
    }
    EXPECT_EQ(events[0].object, 16);
    EXPECT_EQ(events[1].object, 21);
    EXPECT_EQ(events[2].object, 16);
    EXPECT_EQ(events[3].object, 10);
}

TEST_F(HeadlessUser, DropDownSelectionAndShortcutTyping) {
    ASSERT_EQ(tk.CreateDropDown(8, 2, {170, 180, 120, 25}), 8);
    for (const char* item : {"Small", "Medium", "Large"}) tk.AddDropDownItem(8, item);
    ASSERT_EQ(tk.CreateShortcutField(4, 2, {170, 20, 100, 25}, ""), 4);

    // Three items allow 0 to 2. Control 4 is refused further down because it is a shortcut field
    // and has no items.
    EXPECT_FALSE(tk.SelectDropDownItem(8, 3));
    EXPECT_FALSE(tk.SelectDropDownItem(8, -1));
    EXPECT_FALSE(tk.SelectDropDownItem(4, 0));
    EXPECT_TRUE(tk.SelectDropDownItem(8, 2));
    EXPECT_EQ(tk.ControlState(8), 2);
    EXPECT_TRUE(tk.SelectDropDownItem(8, 2));

    // Typing a shortcut changes the field's text and posts nothing, as the single event at the end
    // shows.
    EXPECT_TRUE(tk.TypeShortcut(4, "⌃⌥⌘E"));
    EXPECT_EQ(tk.ControlText(4), "⌃⌥⌘E");
    EXPECT_FALSE(tk.TypeShortcut(8, "⌘E"));
    tk.DisableControl(4, true);
    EXPECT_FALSE(tk.TypeShortcut(4, "⌘X"));
    EXPECT_EQ(tk.ControlText(4), "⌃⌥⌘E");

    // The second selection of the same item merges with the first, still unconsumed.
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kind::kControl);
    EXPECT_EQ(events[0].object, 8);
    EXPECT_EQ(events[0].type, control_event::kSelectionChanged);
}

// ---- Fonts ------------------------------------------------------------------------------------

TEST_F(HeadlessTest, FontFallsBackToTheSystemFontWhenItsFamilyIsNotInstalled) {
    ASSERT_TRUE(tk.LoadFont(3, ".AppleSystemUIFont", 13, true));
    const headless::FontRecord* badge = tk.FindFont(3);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->family_asked, ".AppleSystemUIFont");
    // LoadFont succeeds even though the family is missing. The record keeps the name asked for
    // beside the one used, so the substitution can be seen.
    EXPECT_EQ(badge->family_used, headless::kSystemFontFamily);
    EXPECT_EQ(badge->size, 13);
    EXPECT_TRUE(badge->bold);

    ASSERT_FALSE(tk.InstalledFontFamilies().empty());
    // Takes a name from the machine's own list, because no particular family can be expected on
    // every machine.
    const std::string installed = tk.InstalledFontFamilies().front();
    ASSERT_TRUE(tk.LoadFont(2, installed, 12, false));
    EXPECT_EQ(tk.FindFont(2)->family_used, installed);

    // Replaces the list and does not add to it, so the family that loaded a moment ago now falls
    // back, and the one that fell back is found.
    tk.SetInstalledFontFamilies({".AppleSystemUIFont"});
    ASSERT_TRUE(tk.LoadFont(3, ".AppleSystemUIFont", 10, false));
    EXPECT_EQ(tk.FindFont(3)->family_used, ".AppleSystemUIFont");
    ASSERT_TRUE(tk.LoadFont(2, installed, 12, false));
    EXPECT_EQ(tk.FindFont(2)->family_used, headless::kSystemFontFamily);

    tk.FreeFont(3);
    EXPECT_FALSE(tk.FontExists(3));
    EXPECT_TRUE(tk.FontExists(2));
}

// ---- Services and the record ------------------------------------------------------------------

TEST_F(HeadlessTest, BackgroundGetIsRecordedReallyFetchedAndEndsWhenTheLoopWouldWait) {
    LocalHttpServer server;
    // The server must know the route before the GET starts, since the request goes out in the
    // background.
    server.Route("/version", {"200 OK", "", "1.07\nNotes"});
    const std::string url = server.Url("/version");
    std::vector<std::optional<std::string>> bodies;
    std::thread::id done_on;
    // Runs when the GET ends and notes its thread, so the test can compare it with its own. It
    // posts an event, which is what the second wait returns.
    const auto done = [&](std::optional<std::string> body) {
        bodies.push_back(std::move(body));
        done_on = std::this_thread::get_id();
        tk.PostEvent(70001);
    };
    // A wait with a GET under way has to wait for its end and not turn to the idle handler; if it
    // did, this would fail the test.
    tk.SetIdleHandler([](HeadlessToolkit&) { ADD_FAILURE() << "the GET's end was not awaited"; });

    ASSERT_TRUE(tk.StartHttpGet(url, {}, done));
    EXPECT_FALSE(tk.StartHttpGet(url, {}, done)) << "a second GET while one is under way";
    tk.PostEvent(70000);

    // What was queued first comes first, however fast the worker is.
    std::optional<Event> event = tk.WaitForEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, 70000);
    // The response may have arrived already, but its completion is held until the queue is empty,
    // so the order does not depend on the network.
    EXPECT_TRUE(bodies.empty());
    event = tk.WaitForEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, 70001);
    EXPECT_EQ(bodies, std::vector<std::optional<std::string>>{"1.07\nNotes"});
    // The completion ran inside WaitForEvent on the waiting thread, which is why it may touch
    // `bodies` without a lock.
    EXPECT_EQ(done_on, std::this_thread::get_id());
    EXPECT_FALSE(tk.HttpGetPending());

    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(ParseRequestHead(server.Requests()[0]).request_line, "GET /version HTTP/1.1");
    // The second, refused GET left no record and sent no request.
    EXPECT_EQ(tk.http_gets(), std::vector<std::string>{url});

    // A GET whose end posts nothing ends the wait without an event, and the idle handler does
    // not run for it.
    const testing::RefusingPort port;
    // Nothing answers on this port, so the completion gets an empty optional, which is distinct
    // from an empty body.
    ASSERT_TRUE(tk.StartHttpGet(port.Url("/"), {}, [&](std::optional<std::string> body) {
        bodies.push_back(std::move(body));
    }));
    EXPECT_EQ(tk.journal().back().kind, JournalKind::kHttpGet);
    EXPECT_FALSE(tk.WaitForEvent());
    EXPECT_EQ(bodies.back(), std::nullopt);
}

// Work that only ends when asked: the end of the program asks it and waits until it has
// returned (an empty finishes the item under way), and its completion never runs.
TEST_F(HeadlessTest, TheEndOfTheProgramStopsBackgroundWorkAndWaitsForItsReturn) {
    // The worker thread writes this while the test's thread reads it, so it is atomic. It outlives
    // the work because EndProgram waits for the worker before the test returns.
    std::atomic<bool> returned{false};
    bool done = false;
    ASSERT_TRUE(tk.StartBackgroundWork(
        [&returned](const std::atomic<bool>& stop) {
            while (!stop) std::this_thread::yield();
            // The step under way, after the stop was seen.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            returned = true;
        },
        [&done] { done = true; }));
    EXPECT_FALSE(tk.StartBackgroundWork([](const std::atomic<bool>&) {}, [] {}))
        << "one piece of work at a time";
    EXPECT_TRUE(tk.BackgroundWorkPending());

    tk.EndProgram();
    // The worker sets this 50 ms after seeing the stop. A program end that asked for the stop
    // without waiting would find it still false.
    EXPECT_TRUE(returned);
    EXPECT_FALSE(done);
    EXPECT_FALSE(tk.BackgroundWorkPending());
    // Nothing is left to finish, so a dropped completion cannot be run late by this call.
    EXPECT_FALSE(tk.FinishBackgroundWork());
}

TEST_F(HeadlessTest, AttachedProgramsReallyRunAndAreRecorded) {
    Result<ProcessHandle> echo =
        tk.RunProgram("echo", {"two words", ";no shell"}, home.path(), true);
    ASSERT_TRUE(echo.ok()) << echo.reason();
    // The arguments reach echo one by one, with no shell to read the semicolon, and echo joins
    // them with a space.
    EXPECT_EQ(echo->ReadLine(), "two words ;no shell");
    EXPECT_EQ(echo->Close(), 0);

    // A program that cannot be started comes back as a failed Result, not as a failure report, so
    // TearDown stays content.
    Result<ProcessHandle> missing = tk.RunProgram("/nonexistent/program", {}, "", false);
    EXPECT_FALSE(missing.ok());

    ASSERT_EQ(tk.programs().size(), 2u);
    const headless::ProgramRecord& run = tk.programs()[0];
    EXPECT_EQ(run.program, "echo");
    EXPECT_EQ(run.args, (std::vector<std::string>{"two words", ";no shell"}));
    EXPECT_EQ(run.folder, home.path());
    EXPECT_TRUE(run.read_output);
    EXPECT_FALSE(run.detached);
    EXPECT_TRUE(run.started);
    // The attempt that failed is recorded too, marked as not started.
    EXPECT_FALSE(tk.programs()[1].started);
}

TEST_F(HeadlessTest, DetachedProgramsAreOnlyRecordedUnlessTheTestLetsThemStart) {
    const std::string held = home.path() + "held";
    const std::string started = home.path() + "started";
    // The application is told that the start succeeded although nothing runs, so its code goes on
    // as usual.
    EXPECT_TRUE(tk.RunDetached("touch", {held}).ok());
    tk.SetStartsDetachedPrograms(true);
    EXPECT_TRUE(tk.RunDetached("touch", {started}).ok());

    // Nothing tells the test when a detached program is done, so it looks for the file up to 500
    // times, 10 ms apart, about five seconds at most.
    for (int i = 0; i < 500 && !home.Exists("started"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(home.Exists("started"));
    // Checked after the later program has finished, which gave a wrongly started first one time to
    // create its file.
    EXPECT_FALSE(home.Exists("held"));
    ASSERT_EQ(tk.programs().size(), 2u);
    EXPECT_TRUE(tk.programs()[0].detached);
    EXPECT_FALSE(tk.programs()[0].started);
    EXPECT_EQ(tk.programs()[0].args, std::vector<std::string>{held});
    EXPECT_TRUE(tk.programs()[1].started);
}

TEST_F(HeadlessTest, JournalKeepsTheOrderOfWhatHappened) {
    // `hotkeys()` is the test's handle for arranging a refusal, `Hotkeys()` the interface the
    // application uses. The refused attempt gets a journal entry as well.
    tk.hotkeys().SetHandlerRefused(true);
    EXPECT_FALSE(tk.Hotkeys().InstallHandler([](HotkeyId) {}));
    EXPECT_FALSE(tk.hotkeys().handler_installed());
    tk.hotkeys().SetHandlerRefused(false);
    EXPECT_TRUE(tk.Hotkeys().InstallHandler([](HotkeyId) {}));
    EXPECT_TRUE(tk.hotkeys().handler_installed());
    tk.BecomeAccessoryApplication();
    tk.BringApplicationToFront();
    // The answer is queued ahead of the alert, which takes it when it runs.
    tk.AnswerAlert(0);
    (void)tk.RunAlert(AlertRequest{"Welcome to Kelvary!", "", {"OK"}, 0, 0, ""});
    EXPECT_TRUE(tk.OpenUrl("https://example.invalid/faq"));
    tk.SetOpenUrlFails(true);
    // A URL that fails to open is still recorded and journalled, so a test can see what was tried.
    EXPECT_FALSE(tk.OpenUrl("not a url"));
    tk.PostEvent(70000);
    (void)tk.WaitForEvent();

    std::vector<JournalKind> kinds;
    for (const headless::JournalEntry& entry : tk.journal()) kinds.push_back(entry.kind);
    EXPECT_EQ(kinds,
              (std::vector<JournalKind>{JournalKind::kHotkeys, JournalKind::kHotkeys,
                                        JournalKind::kBecomeAccessory, JournalKind::kBringToFront,
                                        JournalKind::kBox, JournalKind::kOpenUrl,
                                        JournalKind::kOpenUrl, JournalKind::kEvent}));
    // Entry 6 is the second kOpenUrl, and its index 1 is the position in opened_urls(). Indexes
    // count within one kind, not over the whole journal.
    EXPECT_EQ(tk.journal()[6].index, 1u);
    EXPECT_EQ(tk.opened_urls()[1], "not a url");
    EXPECT_TRUE(tk.accessory());
    EXPECT_EQ(tk.front_requests(), 1);
}

TEST_F(HeadlessTest, EndProgramFreesEveryObjectAndIsRecorded) {
    ASSERT_TRUE(tk.OpenWindow(0, 0, 0, 0, 0, "", window_flag::kInvisible));
    ASSERT_TRUE(tk.OpenWindow(2, 0, 0, 320, 510, "Preferences", kPrefsFlags));
    ASSERT_EQ(tk.CreateCheckBox(9, 2, {0, 0, 10, 10}, "x"), 9);
    tk.CreatePopupMenu(0);
    // Window, menu and image all have number 0 here, and a window and a font share number 2: each
    // kind has its own numbers.
    ASSERT_TRUE(tk.CreateImage(0, 4, 4));
    ASSERT_TRUE(tk.LoadFont(2, "DejaVu Sans", 12, false));
    tk.AddWindowTimer(0, 1, 1000);
    tk.StartRunLoopTimer(1, 1000, [] {});
    // Left in the queue on purpose, since ending the program must discard waiting events too.
    tk.PostEvent(70000);

    tk.EndProgram();
    EXPECT_TRUE(tk.program_ended());
    EXPECT_FALSE(tk.WindowExists(0));
    EXPECT_FALSE(tk.WindowExists(2));
    EXPECT_FALSE(tk.ControlExists(9));
    EXPECT_FALSE(tk.MenuExists(0));
    EXPECT_FALSE(tk.ImageExists(0));
    EXPECT_FALSE(tk.FontExists(2));
    EXPECT_TRUE(tk.ActiveTimers().empty());
    EXPECT_TRUE(tk.queue().empty());
    EXPECT_EQ(tk.KeyWindow(), kNone);
    // The journal outlives the objects, and the end of the program is its last entry, after
    // whatever the clearing up did.
    EXPECT_EQ(tk.journal().back().kind, JournalKind::kEndProgram);
}

}  // namespace
}  // namespace kelvary::testing
