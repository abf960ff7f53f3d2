// The program as a session starts it: without a display, and a second time while one runs.

#include <gtest/gtest.h>

#include "app/single_instance.h"
#include "support/temp_home.h"
#include "system/run_program.h"

namespace kelvary {
namespace {

using testing::RunWithEnvironment;
using testing::TempHome;

TEST(Program, WithoutADisplayItSaysSoAndFails) {
    TempHome home;
    const auto run = RunWithEnvironment(KELVARY_PROGRAM, {},
                                        {"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.path()});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.output.find("no display"), std::string::npos) << run.output;
    EXPECT_FALSE(home.Exists("Library")) << "nothing is written when it cannot run";
}

TEST(Program, SecondStartLeavesTheFirstAloneAndEndsAtOnce) {
    TempHome home;
    // The running first instance holds the lock in the session's runtime folder.
    auto first = InstanceLock::Acquire(home.path() + "kelvary.lock");
    ASSERT_TRUE(first.ok()) << first.reason();
    ASSERT_EQ(first->state(), InstanceLock::State::kHeld);

    const auto run = RunWithEnvironment(
        KELVARY_PROGRAM, {},
        {"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.path(), "DISPLAY=:4242"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.output.find("already running"), std::string::npos) << run.output;

    // The first still holds its lock.
    auto probe = InstanceLock::Acquire(home.path() + "kelvary.lock");
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe->state(), InstanceLock::State::kHeldElsewhere);
}

}  // namespace
}  // namespace kelvary
