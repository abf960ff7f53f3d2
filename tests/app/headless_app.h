#pragma once
// A headless Toolkit in a private temporary home, whose surprises fail the running test.

#include <gtest/gtest.h>

#include "support/private_trash.h"
#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary::testing {

struct HeadlessDesktop {
    HeadlessDesktop() : tk(home.paths()) {
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
    }

    // The Trash of this desktop's home, with a mount table of its own.
    trash::TrashEnvironment trash_env() const { return PrivateTrashEnvironment(home); }

    TempHome home;
    HeadlessToolkit tk;
};

}  // namespace kelvary::testing
