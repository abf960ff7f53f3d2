#pragma once
// A headless Toolkit in a private temporary home, whose surprises fail the running test.

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary::testing {

struct HeadlessDesktop {
    HeadlessDesktop() : tk(home.paths()) {
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
    }

    TempHome home;
    HeadlessToolkit tk;
};

}  // namespace kelvary::testing
