#pragma once
// Where the desktop can may stand. The user puts the can anywhere, even partly past a screen's
// edge, and it stays there as long as at least half of it shows; a can that shows less than half
// (its screen went away or shrank, or the place was stored on another set of screens) is brought
// back onto the screen nearest to it, as near its old place as it fits. Every rectangle here is in
// the Toolkit's coordinates.

#include <span>

#include "toolkit/toolkit.h"

namespace kelvary {

// The screen showing the largest part of `r` (the lowest index on a tie); when no screen shows
// any of it, the one nearest to it (the shortest gap between the two rectangles, the lowest index
// on a tie); -1 when there is no screen (screens of no size are none).
int NearestScreen(const Rect& r, std::span<const Rect> screens);

// Whether at least half of `r` shows on the screens together (where screens overlap, a pixel
// counts once).
bool MostlyVisible(const Rect& r, std::span<const Rect> screens);

// Where a can standing at `can` belongs: where it stands while it is mostly visible, or with no
// screen at all (the screens may come back as they were); otherwise moved onto the nearest screen
// with each coordinate clamped so that the whole can lies on that screen (to the screen's top or
// left edge when the can is larger than the screen).
Rect VisiblePlace(const Rect& can, std::span<const Rect> screens);

}  // namespace kelvary
