#pragma once
// The context every application routine takes: the Toolkit, the user-defaults store, the Trash
// engine, the state record, the registered hot keys and the web addresses. Nothing of it is
// global, so two applications can run side by side in one test.

#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "core/app_state.h"
#include "core/endpoints.h"
#include "core/hotkey_list.h"
#include "defaults/defaults_store.h"
#include "toolkit/toolkit.h"
#include "trash_engine/trash_engine.h"

namespace kelvary {

// The preferences file, under the home folder.
inline constexpr char kPreferencesFile[] = "Library/Preferences/com.morvane.Kelvary.plist";

// The trash folders of this user on this machine: the home and data folders `paths` names and
// every volume of the mount table. Only the program itself runs on this; tests and benchmarks
// give the App a private home with a mount table of their own.
inline trash::TrashEnvironment SystemTrashEnvironment(const Paths& paths) {
    trash::TrashEnvironment env;
    env.home = paths.home;
    env.data_home = paths.data_home;
    env.uid = geteuid();
    env.mountinfo = trash::SystemMountTable();
    // The loop never waits on a volume that may not answer.
    env.count_far_in_background = true;
    return env;
}

struct App {
    // The Trash is the one `trash_env` describes, whoever builds the App decides which.
    App(Toolkit& toolkit, trash::TrashEnvironment trash_env)
        : tk(toolkit),
          defaults(toolkit.paths().home + kPreferencesFile),
          trash(std::move(trash_env)) {}

    Toolkit& tk;
    DefaultsStore defaults;
    trash::TrashEngine trash;
    AppState state;
    HotkeyRegistry hotkeys;
    Endpoints endpoints;
    // Told by the can after each drawing of it (true) and after it was hidden (false), for what
    // follows it without the can knowing: the preferences window's controls, while it is open.
    // Empty when nothing follows.
    std::function<void(App&, bool shown)> follow_can;
};

}  // namespace kelvary
