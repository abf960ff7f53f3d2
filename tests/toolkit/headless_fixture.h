#pragma once
// A headless Toolkit in a private home whose failure reports are collected, so a test can show
// that a report was made (and every other test that none was).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary::testing {

class HeadlessTest : public ::testing::Test {
protected:
    HeadlessTest() : tk(home.paths()) {
        tk.SetFailureHandler([this](const std::string& message) { failures.push_back(message); });
    }

    void TearDown() override {
        EXPECT_TRUE(failures.empty()) << "unexpected report: " << failures.front();
    }

    // Hands out every queued event, as the application's loop would take them.
    std::vector<Event> Drain() {
        std::vector<Event> events;
        while (!tk.queue().empty()) events.push_back(*tk.WaitForEvent());
        return events;
    }

    TempHome home;
    HeadlessToolkit tk;
    std::vector<std::string> failures;
};

}  // namespace kelvary::testing
