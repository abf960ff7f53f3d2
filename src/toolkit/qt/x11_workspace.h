#pragma once
// The window manager's view of a desktop widget on X11: on every workspace, and left out of the
// taskbar and the pager.

#include <cstdint>

namespace kelvary {

// Asks, on a window that is not mapped yet, to be shown on every workspace (_NET_WM_DESKTOP
// 0xFFFFFFFF, _NET_WM_STATE_STICKY) with no taskbar or pager entry (_NET_WM_STATE_SKIP_TASKBAR,
// _NET_WM_STATE_SKIP_PAGER). The states already on the window are kept. Does nothing unless Qt
// runs on xcb. A window manager reads these when the window maps, and removes them when it is
// withdrawn, so they are set again before every map.
void RequestEveryWorkspace(std::uint32_t window);

}  // namespace kelvary
