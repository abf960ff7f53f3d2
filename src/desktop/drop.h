#pragma once
// Files dropped on the desktop can go to the Trash one by one, each with a sound; the custom
// sound's routines are shared with the Play button of the preferences.

#include <optional>
#include <string>

#include "core/app.h"
#include "toolkit/event.h"
#include "toolkit/toolkit.h"

namespace kelvary {

// The fixed first line of the box that stops a drop; the engine's reason follows it.
inline constexpr char kDropFailedText[] =
    "There were some problems moving one more more files into the Trash.\n\r";

// The sound decoded from `path` as DropSoundNumber, or none when it cannot be decoded.
std::optional<int> LoadSoundFile(Toolkit& tk, const std::string& path);
void PlaySoundFromStart(Toolkit& tk, int sound);
void StopAndReleaseSound(Toolkit& tk, int sound);

// Starts the custom sound unless the one started last still plays. A file that cannot be
// played leaves DropSoundPlayer empty and plays nothing, not even the system sound.
void StartCustomSound(App& app, const std::string& path);

// The Play button of the preferences: the chosen file, whatever CustomSound says, sharing
// DropSoundPlayer with the drops; nothing when no file is chosen, and no fall-back to the
// system sound when the file is gone or will not play.
void PlayCustomSound(App& app);

// The sound for one item moved by a drop, as CustomSound and SfxAppName choose it.
void PlayDropSound(App& app);

// A drop event (kind::kDrop): the dropped paths go to the Trash in the drag's order, the first
// that cannot stopping the drop with a box that says why; the can is recounted a second later.
void HandleFileDrop(App& app, const Event& event);

}  // namespace kelvary
