/*
 * Builds the preferences window and fills it. OpenPreferences either raises the window that is
 * already open or makes a new one and runs a fixed sequence: font, CreateControls, LoadSettings,
 * ApplyInitialStates, FollowCanInPreferences. CreateControls places the controls and fills the
 * drop-down lists; ApplyInitialStates then turns app.state into check marks, selected rows and
 * disabled controls. The two are tied by position, since a row's number in a list is its index in
 * the table that filled it.
 */
#include "prefs/preferences_window.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/ids.h"
#include "desktop/desktop_trash.h"
#include "desktop/icon_catalogue.h"
#include "desktop/trash_popup.h"
#include "prefs/can_controls.h"
#include "prefs/custom_sound.h"
#include "settings/settings.h"
#include "toolkit/files.h"
#include "toolkit/paths.h"
#include "trash/intervals.h"

namespace kelvary {

namespace {

// Titled with a close button, centred.
constexpr unsigned kPreferencesFlags = window_flag::kTitledClosable | window_flag::kCentered;
// The help icons' picture from the icon theme; Kelvary's own when the theme has none.
constexpr std::string_view kHelpIconName = "help-browser";
// Appended to ResourceFolder as it is, so that folder has to end with its slash.
constexpr std::string_view kHelpIconFile = "help-browser.png";

// A name's position is the number kept in DeskTrashIconSize: 0 shows Small, 3 Very Large and 4
// Very Small. Sorting the list by size would show stored settings under the wrong names.
constexpr std::array<std::string_view, 5> kSizeNames = {"Small", "Medium", "Large", "Very Large",
                                                        "Very Small"};

constexpr std::string_view kOnTopHelp =
    "If enabled, this option ensures that the Desktop Trash icon will always appear above all "
    "other application windows even if they have focus";
constexpr std::string_view kConfirmHelp =
    "If enabled, this option will prompt you to confirm that you want to actually empty your "
    "Trash";
constexpr std::string_view kRightClickHelp =
    "If enabled, this option allows you to right-click on the Trash Icon to reveal a popup menu "
    "to Inspect or Empty your Trash";
constexpr std::string_view kCountsHelp =
    "If enabled, this option will display a count of items currently in the Trash.\n\rNOTE: Not "
    "all of the built-in Desktop Trash styles can show item counts.";

// These labels take kAnyNumber because no later step here refers to them; SoundNameLabel, which is
// coloured after it is made, has its own number instead.
void Label(Toolkit& tk, int y, std::string_view text) {
    tk.CreateTextLabel(kAnyNumber, PreferencesWindow, Rect{20, y, 300, 25}, text, 0);
}

// A shortcut field with its label, empty, its text centred (as the field always centres it).
void ShortcutField(Toolkit& tk, int n, int y, std::string_view label) {
    // The label starts 4 lower than its field, as the labels of the drop-down lists do: a field at
    // 20 has its label at 24.
    Label(tk, y + 4, label);
    tk.CreateShortcutField(n, PreferencesWindow, Rect{170, y, 100, 25}, "");
    tk.SetControlPlaceholder(n, ShortcutPlaceholder);
}

// Every help icon shares the one picture HelpIconImage, which CreateControls loads before its
// first call here.
void HelpIcon(Toolkit& tk, int n, int x, int y, std::string_view tooltip) {
    tk.CreateImageButton(n, PreferencesWindow, Rect{x, y, 32, 32}, HelpIconImage);
    tk.SetControlTooltip(n, tooltip);
}

// The empty path is tested first, so having chosen no sound is not reported as a missing file.
std::string SoundNameText(const std::string& path) {
    if (path.empty()) return std::string(kNoCustomSoundText);
    if (FileSize(path) == kFileMissing) return std::string(SoundNotFoundText);
    return FilePart(path);
}

// Both custom pictures are there: only then is the custom style offered.
bool CustomPicturesPresent(App& app) {
    const std::string& home = app.tk.paths().home;
    return FileSize(CustomPicturePath(home, false)) != kFileMissing &&
           FileSize(CustomPicturePath(home, true)) != kFileMissing;
}

void CreateControls(App& app) {
    Toolkit& tk = app.tk;
    const AppState& s = app.state;

    ShortcutField(tk, EmptyShortcutField, 20, "Empty Trash Shortcut");
    ShortcutField(tk, InspectShortcutField, 60, "Inspect Trash Shortcut");
    ShortcutField(tk, DeskShortcutField, 100, "Desktop Trash Shortcut");

    Label(tk, 144, "Empty the Trash every");
    tk.CreateDropDown(IntervalCombo, PreferencesWindow, Rect{170, 140, 110, 25});
    // Rows go in table order, because ApplyInitialStates selects a row by its index in
    // IntervalMinutes.
    for (const Interval& interval : IntervalMinutes)
        tk.AddDropDownItem(IntervalCombo, interval.text);

    Label(tk, 184, "Desktop Trash Size");
    tk.CreateDropDown(SizeCombo, PreferencesWindow, Rect{170, 180, 120, 25});
    for (std::string_view name : kSizeNames) tk.AddDropDownItem(SizeCombo, name);

    Label(tk, 214, "Desktop Trash Style");
    tk.CreateDropDown(StyleCombo, PreferencesWindow, Rect{170, 210, 120, 25});
    // Without both pictures the loop stops just before kCustomStyle, and the styles below it keep
    // the same row numbers either way.
    const int styles = CustomPicturesPresent(app) ? kStyleCount : kCustomStyle;
    for (int style = 0; style < styles; ++style) {
        tk.AddDropDownItem(StyleCombo, kCanStyles[static_cast<std::size_t>(style)].name);
    }

    // The window is rebuilt at each opening under the same image number, so the picture left by an
    // earlier opening is freed first. The result of the load is ignored: a missing icon does not
    // stop the window from being built.
    if (tk.ImageExists(HelpIconImage)) tk.FreeImage(HelpIconImage);
    (void)tk.LoadThemeIcon(HelpIconImage, kHelpIconName,
                           s.ResourceFolder + std::string(kHelpIconFile));

    tk.CreateCheckBox(OnTopCheck, PreferencesWindow, Rect{20, 254, 300, 25},
                      "Always keep Desktop Trash on top");
    // A help icon lies over the right part of its check box, 4 below its top. Its x is set by hand
    // for each caption, so a reworded caption may need a new number here.
    HelpIcon(tk, OnTopHelpIcon, 240, 258, kOnTopHelp);
    tk.CreateCheckBox(ConfirmCheck, PreferencesWindow, Rect{20, 284, 300, 25},
                      "Confirm emptying of Trash");
    HelpIcon(tk, ConfirmHelpIcon, 196, 288, kConfirmHelp);
    tk.CreateCheckBox(RightClickCheck, PreferencesWindow, Rect{20, 314, 300, 25},
                      "Use right-click to Inspect or Empty Trash");
    HelpIcon(tk, RightClickHelpIcon, 278, 318, kRightClickHelp);

    tk.CreateCheckBox(CustomSoundCheck, PreferencesWindow, Rect{20, 354, 300, 25},
                      "Custom Drag into Trash Sound");
    tk.CreatePushButton(SelectSoundButton, PreferencesWindow, Rect{230, 354, 60, 25}, "Select...");
    tk.SetPushButtonRounded(SelectSoundButton);
    tk.CreateTextLabel(SoundNameLabel, PreferencesWindow, Rect{20, 382, 300, 25},
                       SoundNameText(s.SfxAppName), kLabelCentered);
    // The colour is picked while the window is being built, so each new window asks for dark mode
    // again.
    tk.SetControlColor(SoundNameLabel, ColorAttribute::kText,
                       tk.IsDarkMode() ? SoundNameDarkColor : SoundNameLightColor);
    tk.CreatePushButton(PlaySoundButton, PreferencesWindow, Rect{20, 380, 48, 22}, "⏵ Play");
    tk.SetPushButtonRounded(PlaySoundButton);

    tk.CreateCheckBox(CountsCheck, PreferencesWindow, Rect{20, 410, 280, 25},
                      "Show Item Counts on Full Trash");
    HelpIcon(tk, CountsHelpIcon, 224, 414, kCountsHelp);
    tk.CreateCheckBox(LoginCheck, PreferencesWindow, Rect{20, 450, 300, 25}, "Start at Login");
}

// A byte setting shown by a check box, only when it is 0 or 1.
void ShowByte(Toolkit& tk, int control, std::uint8_t value) {
    // Any other number, such as 2, leaves the box as CreateControls made it.
    if (value == 0 || value == 1) tk.SetControlState(control, value);
}

// Needs the controls to exist and the settings to be loaded. Sizes and styles beyond their range
// are passed over, leaving the list without a selection from here.
void ApplyInitialStates(App& app) {
    Toolkit& tk = app.tk;
    const AppState& s = app.state;

    // Two separate tests, not an else: a value other than 0 or 1 makes neither call, though
    // SizeCombo is still disabled below because that line asks for exactly 1.
    if (s.ShowTrashOnDesk == 1) SetDesktopDependentControls(app, true);
    if (s.ShowTrashOnDesk == 0) SetDesktopDependentControls(app, false);

    tk.SetControlText(EmptyShortcutField, s.ShortKey1);
    tk.SetControlText(InspectShortcutField, s.ShortKey2);
    tk.SetControlText(DeskShortcutField, s.ShortKey3);

    tk.DisableControl(IntervalCombo, s.AutoEmptyTrash != 1);
    tk.DisableControl(ConfirmCheck, s.AutoEmptyTrash == 1);
    tk.DisableControl(SizeCombo, s.ShowTrashOnDesk != 1);

    if (s.ConfirmEmpty == 1) {
        tk.SetControlState(ConfirmCheck, 1);
    } else if (s.ConfirmEmpty == 0) {
        tk.DisableControl(ConfirmCheck, false);
        tk.SetControlState(ConfirmCheck, 0);
    }

    // Stays -1 when no entry has the stored minutes, and is passed on like that; a match in the
    // third entry gives row 2.
    int interval = -1;
    for (std::size_t i = 0; i < IntervalMinutes.size(); ++i) {
        if (IntervalMinutes[i].minutes == s.RefreshInterval) interval = static_cast<int>(i);
    }
    tk.SetControlState(IntervalCombo, interval);
    if (s.DeskTrashIconSize <= kSmallestSizeIndex)
        tk.SetControlState(SizeCombo, s.DeskTrashIconSize);

    ShowByte(tk, OnTopCheck, s.StickyTrashWin);
    ShowByte(tk, RightClickCheck, s.RightMenu);

    SetSoundControls(app);

    // The list may lack the custom style, so the row comes from CanStyleShown and the stored
    // number is only checked for range.
    if (s.DeskTrashIconStyle <= kCustomStyle) tk.SetControlState(StyleCombo, CanStyleShown(app));
    ShowByte(tk, CountsCheck, s.CountColor);
    ShowByte(tk, LoginCheck, s.Login);

    if (s.RightMenu == 1) RefreshTrashPopup(app);
    if (s.ShowTrashOnDesk == 1 && tk.WindowExists(DesktopTrashWindow)) {
        // The window's own content size is handed back, so only its position changes.
        tk.MoveWindow(DesktopTrashWindow, s.WindowX, s.WindowY,
                      tk.WindowContentWidth(DesktopTrashWindow),
                      tk.WindowContentHeight(DesktopTrashWindow));
    }
}

}  // namespace

void OpenPreferences(App& app) {
    Toolkit& tk = app.tk;
    tk.BringApplicationToFront();
    // Open already (perhaps minimised, perhaps under other windows): the same window comes back,
    // with whatever was typed into it and not yet applied.
    if (tk.WindowExists(PreferencesWindow)) {
        tk.MakeWindowActive(PreferencesWindow);
        return;
    }
    tk.OpenWindow(PreferencesWindow, 0, 0, PreferencesWidth, PreferencesHeight, PreferencesTitle,
                  kPreferencesFlags);
    tk.KeepWindowOnTop(PreferencesWindow, true);

    // If no valid screen is found under the mouse, the window stays where kCentered put it.
    const int screen = ScreenIndexUnderMouse(app);
    if (tk.WindowExists(PreferencesWindow) && screen >= 0 && screen < tk.ScreenCount()) {
        const Rect r = tk.ScreenRect(screen);
        const int width = tk.WindowContentWidth(PreferencesWindow);
        const int height = tk.WindowContentHeight(PreferencesWindow);
        // The screen's origin is added because all screens share one coordinate space: on a screen
        // 1920 wide starting at x 1920, a window 320 wide goes to 960 + 1920 - 160 = 2720.
        tk.MoveWindow(PreferencesWindow, r.width / 2 + r.x - width / 2,
                      r.height / 2 + r.y - height / 2, width, height);
    }

    // The desktop's interface font (an empty family asks for it).
    tk.LoadFont(PreferencesFont, "", PreferencesFontSize, false);
    // Set before CreateControls, so the default is in place when the controls are made.
    tk.SetDefaultControlFont(PreferencesFont);
    CreateControls(app);
    // Has to come before ApplyInitialStates, which reads its values from app.state.
    LoadSettings(app);
    ApplyInitialStates(app);
    FollowCanInPreferences(app);
}

}  // namespace kelvary
