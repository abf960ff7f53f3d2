#pragma once
// The status item in the desktop's status area and its menu, built once at start-up, and the
// menu's one handler of its own: switching automatic emptying on and off.

#include "core/app.h"

namespace kelvary {

// Opens the invisible EventHostWindow, registers the three stored hot keys, starts automatic
// emptying when it is on, then shows the status item with StatusMenu and its tooltip.
void BuildStatusItem(App& app);

// "Auto-empty Trash on Interval": flips AutoEmptyTrash, stores it, starts or stops the timer and
// refreshes the tooltip.
void MenuAutoEmptyHandler(App& app);

// Shut-down: the status item leaves the status area and its menu is freed.
void RemoveStatusItem(App& app);

}  // namespace kelvary
