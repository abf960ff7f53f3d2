#pragma once
// The status item's tooltip: how the Trash is emptied automatically, what a click on the desktop
// trash does, and which global shortcuts exist.

#include <string>

#include "core/app.h"

namespace kelvary {

std::string StatusTooltipText(App& app);
void UpdateStatusTooltip(App& app);

}  // namespace kelvary
