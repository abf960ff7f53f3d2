#pragma once
// The context every application routine takes: the Toolkit, the user-defaults store, the Trash
// engine, the state record, the registered hot keys and the web addresses. Nothing of it is
// global, so two applications can run side by side in one test.

#include <unistd.h>

#include <string>

#include "app/endpoints.h"
#include "hotkeys/hotkey_list.h"
#include "settings/app_state.h"
#include "settings/defaults_store.h"
#include "toolkit/toolkit.h"
#include "trash/engine/trash_engine.h"

namespace kelvary {

// The preferences file, under the home folder.
inline constexpr char kPreferencesFile[] = "Library/Preferences/com.morvane.Kelvary.plist";

// The trash folders of the user whose home and data folders the Toolkit names.
inline trash::TrashEnvironment TrashEnvironmentFor(const Paths& paths) {
    trash::TrashEnvironment env;
    env.home = paths.home;
    env.data_home = paths.data_home;
    env.uid = geteuid();
    env.mountinfo = "/proc/self/mountinfo";
    return env;
}

struct App {
    explicit App(Toolkit& toolkit)
        : tk(toolkit),
          defaults(toolkit.paths().home + kPreferencesFile),
          trash(TrashEnvironmentFor(toolkit.paths())) {}

    Toolkit& tk;
    DefaultsStore defaults;
    trash::TrashEngine trash;
    AppState state;
    HotkeyRegistry hotkeys;
    Endpoints endpoints;
};

}  // namespace kelvary
