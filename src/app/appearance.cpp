/*
 * Hands the Toolkit the event to post when the appearance changes.
 */
#include "app/appearance.h"

#include "core/ids.h"

namespace kelvary {

void InstallAppearanceObserver(App& app) {
    app.tk.ObserveAppearance(EventAppearanceChanged);
}

}  // namespace kelvary
