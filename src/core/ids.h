#pragma once
// Every Toolkit object number, program event kind and menu text of Kelvary, in one place.

#include <string_view>

#include "core/build_config.h"

namespace kelvary {

inline constexpr std::string_view AppVersion = build_config::kVersion;
inline constexpr std::string_view AppIdentifier = "com.morvane.Kelvary";

// ---- Windows ----
inline constexpr int EventHostWindow = 0;     // never shown; owns the window timers
inline constexpr int DesktopTrashWindow = 1;  // the floating trash can
inline constexpr int PreferencesWindow = 2;

// ---- Menus ----
inline constexpr int StatusMenu = 0;
inline constexpr int TrashPopupMenu = 14;

// ---- Menu items ----
inline constexpr int MenuTitle = 1;
inline constexpr int MenuEmptyTrash = 2;
inline constexpr int MenuInspectTrash = 3;
inline constexpr int MenuAutoEmpty = 4;
inline constexpr int MenuShowDesktopTrash = 5;
inline constexpr int MenuPreferences = 6;
inline constexpr int MenuAbout = 7;
inline constexpr int MenuFeedback = 8;
inline constexpr int MenuFaq = 9;
inline constexpr int MenuUserGuide = 10;
inline constexpr int MenuDonate = 11;
inline constexpr int MenuCheckUpdate = 12;
inline constexpr int MenuQuit = 13;
inline constexpr int PopupInspect = 15;
inline constexpr int PopupEmpty = 16;

// Commands of the application menu, and the system's request to terminate (which arrives as
// AppMenuQuit).
inline constexpr int AppMenuPreferences = -2;
inline constexpr int AppMenuAbout = -3;
inline constexpr int AppMenuQuit = -4;

// ---- Menu texts ----
// The texts after a tab are completed with the shortcut's label when the menu is built.
inline constexpr std::string_view MenuTitleText = build_config::kNameAndVersion;
inline constexpr std::string_view MenuEmptyTrashText = "Empty Trash\t";
inline constexpr std::string_view MenuInspectTrashText = "Inspect Trash\t";
inline constexpr std::string_view MenuShowDesktopTrashText = "Show Desktop Trash\t";
inline constexpr std::string_view MenuAutoEmptyText = "Auto-empty Trash on Interval";
inline constexpr std::string_view MenuPreferencesText = "Preferences...\t";
inline constexpr std::string_view MenuPreferencesShortcut = "⌘,";
inline constexpr std::string_view MoreSubmenuText = "More...";
inline constexpr std::string_view MenuAboutText = "About";
inline constexpr std::string_view MenuFeedbackText = "Give Feedback";
inline constexpr std::string_view MenuFaqText = "FAQs";
inline constexpr std::string_view MenuUserGuideText = "Kelvary User Guide";
inline constexpr std::string_view MenuDonateText = "Buy me a Coffee!";
inline constexpr std::string_view MenuCheckUpdateText = "Check for Update";
inline constexpr std::string_view MenuQuitText = "Quit\t";
inline constexpr std::string_view MenuQuitShortcut = "⌘Q";
inline constexpr std::string_view PopupInspectText = "Inspect Trash";
inline constexpr std::string_view PopupEmptyText = "Empty Trash";

// ---- Timers ----
inline constexpr int AutoEmptyTimer = 1;  // timer 1 of EventHostWindow
// Of EventHostWindow too, once a few seconds after start-up: is there a tray to show the icon in?
// Kelvary's own, numbered apart from the system's timers.
inline constexpr int StatusAreaCheckTimer = 20;
// Run-loop timers: the delayed recount after a drop, and Kelvary's own that follows changes other
// programs make to any trash while the can is shown.
inline constexpr int RecountTimer = 96;
inline constexpr int TrashChangeTimer = 97;

// ---- Images, fonts and controls ----
inline constexpr int EmptyCanImage = 0;
inline constexpr int FullCanImage = 1;
// The system's own pair of style 0, fetched at each use: 600 + 2 * style + full, as the
// catalogue's are.
inline constexpr int SystemEmptyImage = 600;
inline constexpr int SystemFullImage = 601;
inline constexpr int FirstCatalogueImage = 602;
inline constexpr int LastCatalogueImage = 619;
// The help icons' picture, held while the preferences are open.
inline constexpr int HelpIconImage = 620;
inline constexpr int PreferencesFont = 2;
inline constexpr int BadgeFont = 3;
inline constexpr int CountBadge = 14;  // on DesktopTrashWindow
// The Toolkit's numbered sound that holds the custom drop sound once it was started.
inline constexpr int DropSoundNumber = 1;

// Controls of PreferencesWindow.
inline constexpr int EmptyShortcutField = 4;
inline constexpr int InspectShortcutField = 5;
inline constexpr int DeskShortcutField = 6;
inline constexpr int IntervalCombo = 7;
inline constexpr int SizeCombo = 8;
inline constexpr int OnTopCheck = 9;
inline constexpr int OnTopHelpIcon = 10;
inline constexpr int ConfirmHelpIcon = 11;
inline constexpr int RightClickHelpIcon = 12;
inline constexpr int CountsHelpIcon = 13;
inline constexpr int ConfirmCheck = 16;
inline constexpr int RightClickCheck = 17;
inline constexpr int StyleCombo = 19;
inline constexpr int CustomSoundCheck = 20;
inline constexpr int SelectSoundButton = 21;
inline constexpr int SoundNameLabel = 22;
inline constexpr int PlaySoundButton = 23;
inline constexpr int CountsCheck = 24;
inline constexpr int LoginCheck = 25;

// ---- Program events ----
inline constexpr int EventHotkeyEmpty = 65537;
inline constexpr int EventHotkeyInspect = 65538;
inline constexpr int EventHotkeyToggleDesk = 65539;
inline constexpr int EventUpdateAvailable = 66396;
inline constexpr int EventUpToDate = 66397;
inline constexpr int EventAppearanceChanged = 66776;
inline constexpr int EventRecount = 66777;
inline constexpr int EventRecountDone = 66778;
inline constexpr int EventWillSleep = 66779;
inline constexpr int EventDidWake = 66780;
// Kelvary's own: some trash folder or the mount table changed (another program trashed,
// restored or emptied, a volume came or went), and the one-second delayed count that follows.
inline constexpr int EventTrashFoldersChanged = 66781;
inline constexpr int EventTrashChangeRecount = 66782;

}  // namespace kelvary
