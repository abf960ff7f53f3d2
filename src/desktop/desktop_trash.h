#pragma once
// The desktop trash: a small borderless square window showing the can, empty or full, in one of
// ten styles and five sizes, dragged anywhere by its picture and found there again at the next
// start. The window is opened when the can is shown and closed only when it is hidden or the
// program ends; every other change (picture, size, style, level, badge) is made to that same
// window where it stands, so its place among the user's windows stays as it was.

#include <cstdint>

#include "core/app.h"

namespace kelvary {

// How a can that was not shown comes up. The user chose "Show Desktop Trash" in Kelvary's menu:
// the can comes to the front and takes the keyboard. Anything else (start-up, the global hot
// key) shows it where the window manager puts it, and the user's window keeps the keyboard.
// A can already shown is never raised or activated by any of these routines.
enum class CanActivation { kActivate, kQuiet };

// When ShowTrashOnDesk is 1: opens the can if it is not open, otherwise brings the open one up
// to date in place (size, level, picture, badge font, badge, pop-up menu). When it is 0: closes
// it. Any other value does nothing. `activation` counts only when the can is opened. Either way
// App::follow_can hears of it.
void RebuildDesktopTrash(App& app, CanActivation activation = CanActivation::kQuiet);
// Hides the can: frees its pictures and font and closes the window.
void CloseDesktopTrash(App& app);
// Draws the can again from AppState, in place, without taking the keyboard or raising it; opens
// it (quietly) when it should be shown and is not.
void ReopenDesktopTrash(App& app);
// Shows or hides the can: status menu item 5 (kActivate) and the third hot key (kQuiet).
void ToggleDesktopTrash(App& app, CanActivation activation);

// After a command that may have changed the Trash: when the can is shown, count and draw it
// again in place, so its picture follows.
void RefreshAndReopenDesktopTrash(App& app);

// The can's tooltip says whether an empty is under way (AppState::EmptyUnderWay); every drawing
// of the can sets it as well.
void ShowEmptyingOnCan(App& app);

// The screen a can standing at `can` belongs to, for WinScrn: the one showing most of it, else
// the nearest (NearestScreen); 255 when there is no screen.
std::uint8_t ScreenIndexOfCan(App& app, const Rect& can);
// The screen under the mouse (highest index first on a shared edge); 0 when none holds it, -1
// when there are no screens.
int ScreenIndexUnderMouse(App& app);

// Handlers of the can's own events and of the system's.
//
// Where the can stands: a newly shown can goes to its stored place; a can that would show less
// than half of itself there goes onto the nearest screen instead (can_place.h). Screens added,
// removed, resized or rearranged, and the system going to sleep, put the open can through the
// same rule where it stands and store where it ends up. Nothing else moves it: drawing it again
// (a recount, the live view, a drop, an appearance change) leaves it where it is, so a drag in
// progress goes on undisturbed. Only a change of its size places it again.
void HandleDesktopTrashMoved(App& app);
void HandleDesktopTrashRightClick(App& app);
// The appearance changed, or the system woke: the can is drawn again.
void HandleAppearanceOrWake(App& app);
// EventRecount: count, and rebuild the can so its picture follows.
void HandleRecount(App& app);
// EventTrashChangeRecount, the live view's count (live_view.h): another program changed a
// trash. That count was not asked for by the user in Kelvary, so it never brings Kelvary to the
// front or takes the keyboard: the badge is redrawn where it stands, and the can is rebuilt only
// when its picture must change between empty and full.
void HandleTrashChangeRecount(App& app);
void HandleWillSleep(App& app);
void HandleScreensChanged(App& app);

}  // namespace kelvary
