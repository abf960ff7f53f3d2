#pragma once
// The context every application routine takes: the Toolkit, the user-defaults store and the
// state record. Nothing of it is global, so two applications can run side by side in one test.

#include <string>

#include "settings/app_state.h"
#include "settings/defaults_store.h"
#include "toolkit/toolkit.h"

namespace kelvary {

// The preferences file, under the home folder.
inline constexpr char kPreferencesFile[] = "Library/Preferences/com.morvane.Kelvary.plist";

struct App {
    explicit App(Toolkit& toolkit)
        : tk(toolkit), defaults(toolkit.paths().home + kPreferencesFile) {}

    Toolkit& tk;
    DefaultsStore defaults;
    AppState state;
};

}  // namespace kelvary
