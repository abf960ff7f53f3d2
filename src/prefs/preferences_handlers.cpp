/*
 * Applies what the user changes in the preferences window. The handlers for single controls update
 * a value in AppState, store it and refresh what depends on it, such as the can, the timer or the
 * tooltip. Shortcuts take another path: ClosePreferences reads all three from their fields, then
 * stores and registers them before the window goes.
 */
#include "prefs/preferences_handlers.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ids.h"
#include "desktop/desktop_trash.h"
#include "desktop/fullness.h"
#include "desktop/icon_catalogue.h"
#include "desktop/trash_popup.h"
#include "hotkeys/hotkey_registry.h"
#include "hotkeys/shortcut_label.h"
#include "menubar/status_tooltip.h"
#include "prefs/can_controls.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "trash/commands.h"
#include "trash/intervals.h"

namespace kelvary {

namespace {

constexpr std::string_view kCustomPicturesTitle = "Custom Trash cannot be used";

// Ties one shortcut field to all that its text must reach: the store, AppState, the hot key and
// the menu item. The pointer to member lets a single loop write ShortKey1, ShortKey2 and ShortKey3
// through s.*row.setting.
struct ShortcutRow {
    int field;
    std::string_view key;
    std::string AppState::*setting;
    int event;
    int item;
    std::string_view title;
};

const std::array<ShortcutRow, 3> kShortcutRows = {{
    {EmptyShortcutField, key::ShortKey1, &AppState::ShortKey1, EventHotkeyEmpty, MenuEmptyTrash,
     MenuEmptyTrashText},
    {InspectShortcutField, key::ShortKey2, &AppState::ShortKey2, EventHotkeyInspect,
     MenuInspectTrash, MenuInspectTrashText},
    {DeskShortcutField, key::ShortKey3, &AppState::ShortKey3, EventHotkeyToggleDesk,
     MenuShowDesktopTrash, MenuShowDesktopTrashText},
}};

// Saves at once, so a change does not wait for the window to close. AppState is left alone: the
// caller has already changed it.
void Store(App& app, std::string_view key, std::uint8_t value) {
    StoreByte(app.defaults, key, value);
    SaveSettings(app.defaults);
}

// Flips a byte setting and shows the new value in its check box.
std::uint8_t Flip(App& app, std::uint8_t& value, int control) {
    // The reference leads to the AppState member itself, so memory and check box change here, and
    // the returned value is what callers hand to Store.
    value = static_cast<std::uint8_t>(1 - value);
    app.tk.SetControlState(control, value);
    return value;
}

// The selected position of a drop-down list, for a selection-changed event; none otherwise.
std::optional<int> Selection(App& app, const Event& event, int control) {
    // Without a selection change the callers keep their setting, but still go on to store it and
    // refresh what depends on it.
    if (event.type != control_event::kSelectionChanged) return std::nullopt;
    return app.tk.ControlState(control);
}

}  // namespace

void ClosePreferences(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    // A second close queued behind the first finds no fields: reading them would store and
    // register empty shortcuts.
    if (!tk.WindowExists(PreferencesWindow)) return;
    // The fields are read while the window still exists. For each row the old hot key is released
    // by its event number before the new text is registered under the same event.
    for (const ShortcutRow& row : kShortcutRows) {
        const std::string text = tk.ControlText(row.field);
        UnregisterHotkey(app, "", row.event);
        StoreText(app.defaults, row.key, text);
        SaveSettings(app.defaults);
        s.*row.setting = text;
        (void)RegisterHotkey(app, text, row.event);
        tk.SetMenuItemText(StatusMenu, row.item, std::string(row.title) + ShortcutLabel(text));
    }
    for (int icon : {OnTopHelpIcon, ConfirmHelpIcon, RightClickHelpIcon, CountsHelpIcon}) {
        tk.FreeControl(icon);
    }
    tk.FreeFont(PreferencesFont);
    if (tk.ImageExists(HelpIconImage)) tk.FreeImage(HelpIconImage);
    tk.CloseWindow(PreferencesWindow);
    StopFollowingCanInPreferences(app);
    // Done after the window and its follow_can callback are gone, so redrawing the can no longer
    // reaches for preferences controls.
    if (tk.WindowExists(DesktopTrashWindow)) {
        RefreshTrashState(app);
        if (s.ShowTrashOnDesk == 1) ReopenDesktopTrash(app);
    }
    // The tooltip looks in both the store and AppState for shortcuts, so it is refreshed only
    // after the loop has brought the two into line.
    UpdateStatusTooltip(app);
}

void IntervalComboChanged(App& app, const Event& event) {
    AppState& s = app.state;
    if (const auto position = Selection(app, event, IntervalCombo)) {
        // Guards the table lookup: a position outside IntervalMinutes leaves the interval as it
        // was.
        if (*position >= 0 && *position < static_cast<int>(IntervalMinutes.size())) {
            s.RefreshInterval = IntervalMinutes[static_cast<std::size_t>(*position)].minutes;
        }
    }
    StoreLong(app.defaults, key::RefreshInterval, s.RefreshInterval);
    SaveSettings(app.defaults);
    RestartAutoEmptyTimer(app);
    // The tooltip names the interval, so it is rebuilt after RefreshInterval has its new value.
    UpdateStatusTooltip(app);
}

void SizeComboChanged(App& app, const Event& event) {
    AppState& s = app.state;
    if (const auto position = Selection(app, event, SizeCombo)) {
        // The list position is itself the stored value: position 2 stores 2. The upper bound is
        // included, unlike in the interval list, because kSmallestSizeIndex is an index and not a
        // count.
        if (*position >= 0 && *position <= kSmallestSizeIndex) {
            s.DeskTrashIconSize = static_cast<std::uint8_t>(*position);
        }
    }
    RebuildDesktopTrash(app);
    Store(app, key::DeskTrashIconSize, s.DeskTrashIconSize);
}

// The user's own pair is read again when chosen: one fixed since start-up counts at once. A
// pair that cannot be used is explained and the choice refused, so the list and the can agree.
bool RefuseUnusableCustomPictures(App& app) {
    LoadCustomPictures(app);
    const std::string problem = CustomPicturesProblem(app);
    if (problem.empty()) return false;
    const std::string folder = CustomPictureFolder(app.tk.paths().home);
    (void)app.tk.MessageBox(
        kCustomPicturesTitle,
        problem + "\n\nCustom Trash needs two PNG pictures of 256 \u00d7 256 pixels in " + folder +
            ": " + std::string(CustomPictureName(false)) + " for the empty can and " +
            std::string(CustomPictureName(true)) + " for the full one.",
        box_flag::kCautionIcon);
    // The list already shows the refused entry, so it is set back. AppState still holds the
    // earlier style, since the refusal comes before the assignment.
    app.tk.SetControlState(StyleCombo, CanStyleShown(app));
    return true;
}

void StyleComboChanged(App& app, const Event& event) {
    AppState& s = app.state;
    if (const auto position = Selection(app, event, StyleCombo)) {
        // Returning here skips the rebuild and the store as well, so a refused choice leaves no
        // trace.
        if (*position == kCustomStyle && RefuseUnusableCustomPictures(app)) return;
        if (*position >= 0 && *position <= kCustomStyle) {
            s.DeskTrashIconStyle = static_cast<std::uint8_t>(*position);
        }
    }
    RebuildDesktopTrash(app);
    Store(app, key::DeskTrashIconStyle, s.DeskTrashIconStyle);
}

void OnTopCheckClicked(App& app) {
    AppState& s = app.state;
    Store(app, key::StickyTrashWin, Flip(app, s.StickyTrashWin, OnTopCheck));
    // A hidden can needs no rebuild here; the stored value is kept in AppState for when it is
    // shown.
    if (s.ShowTrashOnDesk == 1) RebuildDesktopTrash(app);
}

void ConfirmCheckClicked(App& app) {
    Store(app, key::ConfirmEmpty, Flip(app, app.state.ConfirmEmpty, ConfirmCheck));
}

void RightClickCheckClicked(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    Store(app, key::RightMenu, Flip(app, s.RightMenu, RightClickCheck));
    if (s.RightMenu == 1) {
        // The popup is created only if it is missing and the can has a window to use it on; the
        // other branch frees it only if it exists.
        if (!tk.MenuExists(TrashPopupMenu) && tk.WindowExists(DesktopTrashWindow)) {
            EnsureTrashPopupMenu(app);
        }
        RefreshAndReopenDesktopTrash(app);
    } else if (tk.WindowExists(DesktopTrashWindow) && tk.MenuExists(TrashPopupMenu)) {
        tk.FreeMenu(TrashPopupMenu);
    }
    UpdateStatusTooltip(app);
}

void CustomSoundCheckClicked(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    // Flip is not used because it would always set the check box. Here a stored 2 becomes 255,
    // matches neither branch and leaves the three controls untouched, yet is stored.
    s.CustomSound = static_cast<std::uint8_t>(1 - s.CustomSound);
    if (s.CustomSound == 1) {
        tk.SetControlState(CustomSoundCheck, 1);
        tk.DisableControl(SelectSoundButton, false);
        tk.DisableControl(PlaySoundButton, s.SfxAppName.empty());
    } else if (s.CustomSound == 0) {
        tk.SetControlState(CustomSoundCheck, 0);
        tk.DisableControl(SelectSoundButton, true);
        tk.DisableControl(PlaySoundButton, true);
    }
    Store(app, key::CustomSound, s.CustomSound);
}

void CountsCheckClicked(App& app) {
    AppState& s = app.state;
    const std::uint8_t old = s.CountColor;
    s.CountColor = static_cast<std::uint8_t>(1 - old);
    // The old value decides whether the box follows: 0 and 1 flip into each other, while 3 becomes
    // 254, which is stored without touching the box.
    if (old == 0 || old == 1) app.tk.SetControlState(CountsCheck, s.CountColor);
    Store(app, key::CountColor, s.CountColor);
    // Comes after the assignment, so that the can is redrawn with the new CountColor.
    RebuildDesktopTrash(app);
}

}  // namespace kelvary
