#pragma once
// The preferences controls whose state follows the desktop can and the custom sound, whichever
// handler changed what they depend on.

#include "core/app.h"

namespace kelvary {

// Enables the preferences controls that only mean something while the can is shown, or
// disables them.
void SetDesktopDependentControls(App& app, bool shown);
// The sound controls follow CustomSound: the check box ticked and Select enabled while it is 1,
// Play enabled only while the chosen file is there; all off while it is 0.
void SetSoundControls(App& app);

// While the preferences window is open its controls follow each drawing and hiding of the can
// (App::follow_can); from its closing on, nothing does.
void FollowCanInPreferences(App& app);
void StopFollowingCanInPreferences(App& app);

}  // namespace kelvary
