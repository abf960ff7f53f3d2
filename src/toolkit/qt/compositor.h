#pragma once
// Whether a compositing manager runs on the display, so translucent windows really show what is
// behind them.

namespace kelvary {

// True when the X display's compositing-manager selection has an owner. False on any other
// platform (offscreen, Wayland without XWayland) and without a connection.
bool HasCompositingManager();

}  // namespace kelvary
