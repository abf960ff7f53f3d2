#pragma once
// The program started on a headless desktop as it starts for a user: one 1920 × 1080 screen with
// the mouse on it, a real preferences file holding the first-run defaults with the welcome alert
// already declined (and what the test writes over them), and a real Trash in the private home.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/headless_app.h"
#include "app/loop.h"
#include "app/startup.h"
#include "core/app.h"
#include "defaults/defaults_store.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "support/dispatch_queued.h"

namespace kelvary::testing {

struct StartedApp : HeadlessDesktop {
    using Preset = std::function<void(DefaultsStore&, TempHome&)>;
    // `preset` writes over the defaults before the start; `before_start` runs once the App
    // exists, before Startup (to fill the Trash the first count sees, say).
    explicit StartedApp(const Preset& preset = {},
                        const std::function<void(App&, TempHome&)>& before_start = {}) {
        tk.SetScreens({{0, 0, 1920, 1080}});
        tk.SetMousePosition({100, 100});
        {
            DefaultsStore store(home.path() + kPreferencesFile);
            AppState first;
            ApplyFirstRunDefaults(store, first);
            store.SetInteger(key::NoWelcome, 1);
            if (preset) preset(store, home);
            EXPECT_TRUE(store.Synchronize().ok());
        }
        app = std::make_unique<App>(tk, trash_env());
        if (before_start) before_start(*app, home);
        EXPECT_EQ(Startup(*app), StartupOutcome::kReady);
        DispatchQueued();
    }

    // Hands every queued event to the loop's dispatch, and what those queue in turn.
    void DispatchQueued() { DispatchQueuedEvents(tk, *app); }

    std::unique_ptr<App> app;
};

}  // namespace kelvary::testing
