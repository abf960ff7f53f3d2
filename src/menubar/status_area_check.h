#pragma once
// A desktop without a tray would leave Kelvary running with nothing to see and no way to reach
// it. A few seconds after start-up, once the desktop had time to bring its tray up, Kelvary looks
// once whether the status item has a place to show, and tells the user when it has none.

#include <cstdint>

#include "core/app.h"

namespace kelvary {

// How long after start-up the status area is looked for: a session may start Kelvary before its
// panel.
inline constexpr std::int64_t kStatusAreaCheckDelayMs = 5000;

// Arms the one look: StatusAreaCheckTimer of EventHostWindow, which BuildStatusItem opened.
void ArmStatusAreaCheck(App& app);

// The timer's tick: disarms it for good, and with no status area on the desktop says so on
// standard error and in a box. The status item keeps waiting and shows as soon as a tray does.
void StatusAreaCheckTick(App& app);

}  // namespace kelvary
