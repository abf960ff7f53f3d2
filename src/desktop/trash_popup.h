#pragma once
// The desktop trash's right-click menu: Inspect Trash, a separator, Empty Trash.

#include "core/app.h"

namespace kelvary {

// Creates TrashPopupMenu when it does not exist.
void EnsureTrashPopupMenu(App& app);

// While the right-click menu is chosen (RightMenu 1) the menu exists; with the desktop trash
// open, its Empty item follows the Trash's fullness.
void RefreshTrashPopup(App& app);

}  // namespace kelvary
