/*
 * Builds the status item and its menu from the settings in AppState, and later switches automatic
 * emptying from that menu. The build goes from host window and hot keys to the menu, and only then
 * to ticks and disabling, which address items by number. The switch keeps the stored value, the
 * tick, the timer, the interval list and the tooltip in step with one AppState byte.
 */
#include "menubar/status_menu.h"

#include <string>

#include "core/ids.h"
#include "desktop/trash_popup.h"
#include "hotkeys/hotkey_registry.h"
#include "hotkeys/shortcut_label.h"
#include "menubar/status_tooltip.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "trash/commands.h"

namespace kelvary {

namespace {

// An item text with a shortcut: after the tab, the shortcut's label becomes the item's key
// equivalent; an empty label leaves the item without one.
std::string WithShortcut(std::string_view text, std::string_view shortcut) {
    return std::string(text) + ShortcutLabel(shortcut);
}

// No call here names a menu, so this must run directly after CreatePopupMenu. Items appear in the
// order of the calls; those between OpenSubmenu and CloseSubmenu belong to the submenu.
void AddStatusMenuItems(App& app) {
    Toolkit& tk = app.tk;
    const AppState& s = app.state;
    tk.AddMenuItem(MenuTitle, MenuTitleText);
    tk.AddMenuSeparator();
    tk.AddMenuItem(MenuEmptyTrash, WithShortcut(MenuEmptyTrashText, s.ShortKey1));
    tk.AddMenuItem(MenuInspectTrash, WithShortcut(MenuInspectTrashText, s.ShortKey2));
    tk.AddMenuSeparator();
    tk.AddMenuItem(MenuShowDesktopTrash, WithShortcut(MenuShowDesktopTrashText, s.ShortKey3));
    tk.AddMenuSeparator();
    tk.AddMenuItem(MenuAutoEmpty, MenuAutoEmptyText);
    tk.AddMenuSeparator();
    tk.AddMenuItem(MenuPreferences, WithShortcut(MenuPreferencesText, MenuPreferencesShortcut));
    tk.AddMenuSeparator();
    tk.OpenSubmenu(MoreSubmenuText);
    tk.AddMenuItem(MenuAbout, MenuAboutText);
    tk.AddMenuSeparator();
    tk.AddMenuItem(MenuFeedback, MenuFeedbackText);
    tk.AddMenuItem(MenuFaq, MenuFaqText);
    tk.AddMenuItem(MenuUserGuide, MenuUserGuideText);
    tk.AddMenuItem(MenuDonate, MenuDonateText);
    tk.AddMenuSeparator();
    tk.AddMenuItem(MenuCheckUpdate, MenuCheckUpdateText);
    tk.CloseSubmenu();
    tk.AddMenuSeparator();
    tk.AddMenuItem(MenuQuit, WithShortcut(MenuQuitText, MenuQuitShortcut));
}

}  // namespace

void BuildStatusItem(App& app) {
    Toolkit& tk = app.tk;
    const AppState& s = app.state;

    (void)tk.OpenWindow(EventHostWindow, 0, 0, 0, 0, "", window_flag::kInvisible);

    // A shortcut that cannot be registered keeps its label in the menu all the same.
    (void)RegisterHotkey(app, s.ShortKey1, EventHotkeyEmpty);
    (void)RegisterHotkey(app, s.ShortKey2, EventHotkeyInspect);
    (void)RegisterHotkey(app, s.ShortKey3, EventHotkeyToggleDesk);

    if (s.AutoEmptyTrash == 1) AddAutoEmptyTimer(app);

    // A menu left from an earlier build is freed first, so StatusMenu starts empty and no item is
    // added twice.
    if (tk.MenuExists(StatusMenu)) tk.FreeMenu(StatusMenu);
    tk.CreatePopupMenu(StatusMenu);
    AddStatusMenuItems(app);
    tk.ShowStatusItem(StatusMenu);

    // The new items were added without a tick, so the stored state is put on them once they exist.
    tk.SetMenuItemChecked(StatusMenu, MenuShowDesktopTrash, s.ShowTrashOnDesk != 0);
    tk.SetMenuItemChecked(StatusMenu, MenuAutoEmpty, s.AutoEmptyTrash != 0);

    if (s.RightMenu == 1) RefreshTrashPopup(app);
    UpdateStatusTooltip(app);

    // The title line is never a command.
    tk.DisableMenuItem(StatusMenu, MenuTitle, true);
}

void MenuAutoEmptyHandler(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;

    // Turns 0 into 1 and 1 into 0. A stored 2 gives -1, which the cast makes 255, and the next
    // click turns 255 back into 2.
    s.AutoEmptyTrash = static_cast<std::uint8_t>(1 - s.AutoEmptyTrash);
    tk.SetMenuItemChecked(StatusMenu, MenuAutoEmpty, s.AutoEmptyTrash != 0);
    StoreByte(app.defaults, key::AutoEmptyTrash, s.AutoEmptyTrash);
    SaveSettings(app.defaults);

    // A stored value outside 0 and 1 flips to neither, and the timer is left as it was.
    if (s.AutoEmptyTrash == 0) {
        RemoveAutoEmptyTimer(app);
        // The interval list matters only while automatic emptying is on. Its control exists only
        // with the preferences window, hence the test before touching it.
        if (tk.WindowExists(PreferencesWindow)) tk.DisableControl(IntervalCombo, true);
    } else if (s.AutoEmptyTrash == 1) {
        AddAutoEmptyTimer(app);
        if (tk.WindowExists(PreferencesWindow)) tk.DisableControl(IntervalCombo, false);
    }

    RefreshTrashPopup(app);
    // Has to follow the flip, because the tooltip text is built from AutoEmptyTrash.
    UpdateStatusTooltip(app);
}

void RemoveStatusItem(App& app) {
    // The item goes first, so that it is never on show with a menu that has already been freed.
    app.tk.RemoveStatusItem();
    app.tk.FreeMenu(StatusMenu);
}

}  // namespace kelvary
