#pragma once
// The desktop trash: a small borderless square window showing the can, empty or full, in one of
// ten styles and five sizes, dragged anywhere by its picture and found there again at the next
// start. It is never updated in place: every change closes it and builds it again from AppState.

#include <array>
#include <cstdint>

#include "core/app.h"

namespace kelvary {

// DeskTrashIconSize → pixels. Index 4 is the smallest: the order is not by size.
inline constexpr std::array<std::uint16_t, 5> kCanPixelSizes = {96, 128, 160, 192, 64};
inline constexpr int kSmallestSizeIndex = 4;

// The badge font's size for a style and size index; 0 when that size loads no font.
int BadgeFontSize(int style, int size_index);

// The user asked for it (a command, a preference, the toggle): Kelvary comes to the front with
// the can. Or the Trash changed under another program's hand: the can changes where it stands
// and nobody's keyboard focus moves.
enum class CanActivation { kActivate, kQuiet };

// Opens the can (replacing an open one) when ShowTrashOnDesk is 1, closes it when it is 0; any
// other value does nothing.
void RebuildDesktopTrash(App& app, CanActivation activation = CanActivation::kActivate);
void CloseDesktopTrash(App& app);
void ReopenDesktopTrash(App& app, CanActivation activation = CanActivation::kActivate);
// Shows or hides the can: status menu item 5 and the third hot key.
void ToggleDesktopTrash(App& app);

// After a command that may have changed the Trash: when the can is shown, count and rebuild it,
// so its picture follows.
void RefreshAndReopenDesktopTrash(App& app);

// The screen that holds the point (both edges inclusive, lowest index first); 255 for none.
std::uint8_t ScreenIndexOfPoint(App& app, int x, int y);
// The screen under the mouse (highest index first on a shared edge); 0 when none holds it, -1
// when there are no screens.
int ScreenIndexUnderMouse(App& app);
// Moves the can flush into the bottom-right corner of the screen under the mouse; with no
// screen at all it stays where it is.
void PlaceAtMouseScreenCorner(App& app);

// Enables the preferences controls that only mean something while the can is shown, or
// disables them.
void SetDesktopDependentControls(App& app, bool shown);
// The sound controls follow CustomSound: the check box ticked and Select enabled while it is 1,
// Play enabled only while the chosen file is there; all off while it is 0.
void SetSoundControls(App& app);

// Handlers of the can's own events and of the system's.
void HandleDesktopTrashMoved(App& app);
void HandleDesktopTrashRightClick(App& app);
// The appearance changed, or the system woke: the can is drawn again.
void HandleAppearanceOrWake(App& app);
void HandleWillSleep(App& app);

}  // namespace kelvary
