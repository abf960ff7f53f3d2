#pragma once
// The custom drop sound: choosing the file and checking it. The Play button's routine,
// PlayCustomSound, is the drop's (desktop/drop.h), since both share one player.

#include <string>

#include "core/app.h"
#include "toolkit/toolkit.h"

namespace kelvary {

// SoundNameLabel's text while no file is chosen.
inline constexpr char kNoCustomSoundText[] = "No custom sound selected";

// The Select button (SelectSoundButton): asks for a file, starting in the Documents folder, until
// one is accepted or the dialog is cancelled. Cancelling turns the custom sound off and forgets
// the file. A file is accepted when its name contains ".aiff" and it lasts less than five whole
// seconds, or when its length cannot be read; SoundNameLabel then shows its name and Play is
// enabled. Both endings store and synchronize what they changed.
void SelectCustomSound(App& app);

// The length of the sound file in seconds; -1, after an error box, when libsndfile cannot read it.
double ProbeSoundDuration(Toolkit& tk, const std::string& path);

}  // namespace kelvary
