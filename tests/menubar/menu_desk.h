#pragma once
// An application on the headless desktop, in a private home with a real home trash and the
// preferences file of a user who has run Kelvary before.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/loop.h"
#include "core/app.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "support/private_trash.h"
#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary::testing {

struct MenuDesk {
    MenuDesk() : tk(home.paths()), app(tk, PrivateTrashEnvironment(home)) {
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
        app.state.RefreshInterval = 60;
    }

    // Stores the shortcuts and holds them in memory, as after the preferences closed.
    void SetShortcuts(const std::string& empty, const std::string& inspect,
                      const std::string& desk) {
        app.state.ShortKey1 = empty;
        app.state.ShortKey2 = inspect;
        app.state.ShortKey3 = desk;
        StoreText(app.defaults, key::ShortKey1, empty);
        StoreText(app.defaults, key::ShortKey2, inspect);
        StoreText(app.defaults, key::ShortKey3, desk);
        EXPECT_TRUE(SynchronizeSettings(app.defaults).ok());
    }

    // Chooses an item as the user would and hands the event to the loop's dispatch.
    Dispatch Choose(int item) {
        EXPECT_TRUE(tk.ChooseMenuItem(item)) << "item " << item << " cannot be chosen";
        return DispatchQueued();
    }

    // Hands every queued event to the dispatch, as the loop would; the last one's outcome.
    Dispatch DispatchQueued() {
        Dispatch last = Dispatch::kDropped;
        while (!tk.queue().empty()) {
            const auto event = tk.WaitForEvent();
            if (event) last = DispatchEvent(app, *event);
        }
        return last;
    }

    std::int64_t Stored(std::string_view key_name) {
        return DefaultsStore(home.paths().home + kPreferencesFile).IntegerForKey(key_name);
    }

    bool AutoEmptyTimerRuns() const {
        for (const auto& timer : tk.ActiveTimers()) {
            if (timer.window == 0 && timer.timer == 1) return true;
        }
        return false;
    }

    TempHome home;
    HeadlessToolkit tk;
    App app;
};

}  // namespace kelvary::testing
