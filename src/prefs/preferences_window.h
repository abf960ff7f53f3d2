#pragma once
// The preferences window: one small fixed window that sets every option. It is built from scratch
// at each opening, every control filled from the stored settings; each change takes effect at
// once through its handler, but the three shortcut fields, which are read when it closes.

#include <string_view>

#include "core/app.h"

namespace kelvary {

inline constexpr std::string_view PreferencesTitle = "Preferences";
inline constexpr int PreferencesWidth = 320;
inline constexpr int PreferencesHeight = 510;
inline constexpr std::string_view ShortcutPlaceholder = "add shortcut";
inline constexpr std::string_view SoundNotFoundText = "Sound file not found!";
// The sound's name in grey, a little darker on a dark desktop.
inline constexpr std::uint32_t SoundNameDarkColor = 0x999999;
inline constexpr std::uint32_t SoundNameLightColor = 0xAAAAAA;
// The desktop's own interface font, at this size.
inline constexpr int PreferencesFontSize = 12;

// Status item 6 and the application menu's Preferences command: opens the window, or brings the
// open one back (un-minimised, raised, with the focus) as it stands.
void OpenPreferences(App& app);

}  // namespace kelvary
