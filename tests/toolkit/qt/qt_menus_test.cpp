// Menus and the status item of the Qt Toolkit.

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>
#include <vector>

#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

// Builds one menu before each test through the Toolkit's calls, then reads Qt's own objects to see
// what became of it. Item ids such as 2, 5 and 13 therefore start out the same in each test. A
// choice made by click or trigger passes through the Toolkit's queue, where Drain picks it up as
// an event. The later tests tie the menu to a status item, whose existence also depends on the
// fixture's status area switch.
constexpr int kStatusMenu = 0;
constexpr int kPrefs = 2;

class QtMenus : public QtToolkitTest {
protected:
    void SetUp() override {
        // Choose opens the menu over this window and the shortcut test types into it, so a failure
        // here ends the test before its body.
        ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", 68));
        tk.CreatePopupMenu(kStatusMenu);
        // No menu id is passed: items join the menu last created, or the submenu while one is
        // open, so the order of these calls is the layout.
        tk.AddMenuItem(1, "Kelvary v1.06");
        tk.AddMenuSeparator();
        tk.AddMenuItem(2, "Empty Trash\tShift+Cmd+E");
        // A tab with nothing after it still ends the title and leaves the item without a shortcut.
        tk.AddMenuItem(5, "Show Desktop Trash\t");
        tk.AddMenuItem(6, "&Preferences...\tCmd+,");
        tk.OpenSubmenu("More...");
        tk.AddMenuItem(7, "About");
        tk.AddMenuSeparator();
        tk.AddMenuItem(12, "Check for Update");
        tk.CloseSubmenu();
        tk.AddMenuSeparator();
        tk.AddMenuItem(13, "Quit\tCmd+Q");
    }

    QMenu* menu() const { return tk.NativeMenu(kStatusMenu); }

    // Finds items inside submenus too, as the tests do with 12.
    QAction* Item(int id) const { return tk.NativeMenuItem(kStatusMenu, id); }

    // Opens the menu at the mouse and clicks the item as the user would.
    void Choose(int id) {
        tk.ShowPopupMenu(kStatusMenu, kPrefs);
        ASSERT_TRUE(menu()->isVisible());
        QAction* action = Item(id);
        ASSERT_NE(action, nullptr);
        // The rectangle comes from the top menu, so only ids at that level can be chosen this way.
        QTest::mouseClick(menu(), Qt::LeftButton, {}, menu()->actionGeometry(action).center());
    }
};

TEST_F(QtMenus, ItemsShowTheirTitleAndKeyEquivalentInTheOrderBuilt) {
    const QList<QAction*> top = menu()->actions();
    // Items 1, 2, 5, 6 and 13, two separators and the submenu entry make 8; the submenu's own
    // three entries count apart.
    ASSERT_EQ(top.size(), 8);
    EXPECT_EQ(top[0]->text(), "Kelvary v1.06");
    EXPECT_TRUE(top[1]->isSeparator());
    EXPECT_EQ(top[2]->text(), "Empty Trash");
    EXPECT_EQ(top[4]->text(), "Preferences...");
    EXPECT_EQ(top[5]->menu()->title(), "More...");
    EXPECT_EQ(top[5]->menu()->actions().size(), 3);
    EXPECT_EQ(top[7]->text(), "Quit");

    // ⌘ is the Super key here, which Qt calls Meta.
    EXPECT_EQ(Item(2)->shortcut(), QKeySequence(Qt::SHIFT | Qt::META | Qt::Key_E));
    EXPECT_EQ(Item(6)->shortcut(), QKeySequence(Qt::META | Qt::Key_Comma));
    EXPECT_EQ(Item(13)->shortcut(), QKeySequence(Qt::META | Qt::Key_Q));
    EXPECT_TRUE(Item(5)->shortcut().isEmpty());
    EXPECT_TRUE(Item(1)->shortcut().isEmpty());
    EXPECT_TRUE(Item(13)->isShortcutVisibleInContextMenu());

    // New text is split at the tab again, so title and shortcut are both replaced.
    tk.SetMenuItemText(kStatusMenu, 5, "Show Desktop Trash\tCtrl+Alt+T");
    EXPECT_EQ(Item(5)->text(), "Show Desktop Trash");
    EXPECT_EQ(Item(5)->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));
}

TEST_F(QtMenus, ChoosingAnItemPostsAMenuEventWithItsId) {
    Choose(2);
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kMenu, kNone, 2)));
    EXPECT_FALSE(menu()->isVisible());

    // Item 12 sits in the submenu, out of Choose's reach, so its action is triggered directly.
    Item(12)->trigger();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kMenu, kNone, 12)));
}

TEST_F(QtMenus, DisabledItemsPostNothingAndCheckMarksChangeOnlyWhenTheProgramSays) {
    tk.DisableMenuItem(kStatusMenu, 2, true);
    Choose(2);
    EXPECT_TRUE(Drain().empty());
    // Closed by hand so that the next Choose has to open it again.
    menu()->hide();

    tk.SetMenuItemChecked(kStatusMenu, 5, true);
    EXPECT_TRUE(Item(5)->isChecked());
    // Qt flips a checkable action when it is clicked. Starting from checked, a flip left standing
    // would show as unchecked below.
    Choose(5);
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kMenu, kNone, 5)));
    EXPECT_TRUE(Item(5)->isChecked());
    tk.SetMenuItemChecked(kStatusMenu, 5, false);
    EXPECT_FALSE(Item(5)->isChecked());
}

TEST_F(QtMenus, KeyEquivalentsAreShownButDoNotActAcrossTheApplication) {
    QWidget* prefs = tk.NativeWindow(kPrefs);
    // Qt matches shortcuts against the active window; without this wait an empty queue would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(prefs));
    // Through the window system, where Qt looks for shortcuts.
    QTest::keyClick(prefs->windowHandle(), Qt::Key_Q, Qt::MetaModifier);
    QTest::keyClick(prefs->windowHandle(), Qt::Key_E, Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(QtMenus, FreedMenusAreGoneAndLeaveTheStatusItemWithout) {
    tk.ShowStatusItem(kStatusMenu);
    ASSERT_NE(tk.NativeStatusItem(), nullptr);
    EXPECT_EQ(tk.NativeStatusItem()->contextMenu(), menu());

    tk.FreeMenu(kStatusMenu);
    EXPECT_FALSE(tk.MenuExists(kStatusMenu));
    EXPECT_EQ(tk.NativeMenu(kStatusMenu), nullptr);
    // The status item outlives its menu and must not keep pointing at it.
    EXPECT_EQ(tk.NativeStatusItem()->contextMenu(), nullptr);
    // Items of a freed menu are nowhere to be changed.
    tk.DisableMenuItem(kStatusMenu, 2, true);
    // Adding an item after the free must not bring the menu back.
    tk.AddMenuItem(20, "Into nothing");
    EXPECT_FALSE(tk.MenuExists(kStatusMenu));
}

TEST_F(QtMenus, StatusItemCarriesTheMenuATooltipAndOpensTheMenuOnALeftClick) {
    tk.ShowStatusItem(kStatusMenu);
    QSystemTrayIcon* item = tk.NativeStatusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->icon().isNull());
    tk.SetStatusItemTooltip("Kelvary\nTrash: 3 items\nAuto-empty: off");
    EXPECT_EQ(item->toolTip(), "Kelvary\nTrash: 3 items\nAuto-empty: off");

    emit item->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(menu()->isVisible());
    menu()->hide();

    tk.RemoveStatusItem();
    EXPECT_EQ(tk.NativeStatusItem(), nullptr);
    // Removing the status item leaves the menu alone; only FreeMenu ends it.
    EXPECT_TRUE(tk.MenuExists(kStatusMenu));
}

// Qt settles how it shows tray icons when it makes the first one: the item shown on a desktop
// without a status area waits, and is made with its menu and latest tooltip once one appears.
TEST_F(QtMenus, StatusItemWaitsForAStatusAreaAndAppearsWithItsMenuAndTooltip) {
    // Switched off before the item is asked for, since ShowStatusItem would otherwise make it at
    // once.
    status_area.Set(false);
    tk.ShowStatusItem(kStatusMenu);
    tk.SetStatusItemTooltip("Auto-emptying of Trash is disabled");
    EXPECT_FALSE(tk.StatusAreaPresent());
    EXPECT_EQ(tk.NativeStatusItem(), nullptr);

    // Set calls the stored callback directly, so the item can be checked without running the event
    // loop.
    status_area.Set(true);
    EXPECT_TRUE(tk.StatusAreaPresent());
    QSystemTrayIcon* item = tk.NativeStatusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->contextMenu(), menu());
    EXPECT_EQ(item->toolTip(), "Auto-emptying of Trash is disabled");
    emit item->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(menu()->isVisible());
    menu()->hide();

    // One item, however often a status area announces itself.
    status_area.Set(true);
    EXPECT_EQ(tk.NativeStatusItem(), item);
}

TEST_F(QtMenus, AStatusAreaAppearingAfterTheItemWasRemovedMakesNone) {
    status_area.Set(false);
    tk.ShowStatusItem(kStatusMenu);
    tk.RemoveStatusItem();
    // The removal also withdraws the waiting request, though the area's announcement still
    // arrives.
    status_area.Set(true);
    EXPECT_EQ(tk.NativeStatusItem(), nullptr);
}

}  // namespace
}  // namespace kelvary::testing
