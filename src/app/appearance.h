#pragma once
// Appearance tracking: the desktop turning dark or light reaches the loop as one program event,
// and the loop redraws what follows the appearance. Whether it is dark now is the Toolkit's
// IsDarkMode, which answers from the same source.

#include "core/app.h"

namespace kelvary {

// From now on each change of the desktop's light or dark appearance posts
// EventAppearanceChanged, and does nothing else.
void InstallAppearanceObserver(App& app);

}  // namespace kelvary
