// The program as a session starts it: without a display, a second time while one runs, and
// asked only for its help or version.

#include <gtest/gtest.h>

#include <string>

#include "app/single_instance.h"
#include "core/ids.h"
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

TEST(Program, HelpAndVersionAnswerWithoutStarting) {
    TempHome home;
    // No display and no runtime folder of its own: these must not need either.
    const std::vector<std::string> environment = {"HOME=" + home.path()};
    for (const char* option : {"--version", "-V"}) {
        const auto run = RunWithEnvironment(KELVARY_PROGRAM, {option}, environment);
        EXPECT_EQ(run.exit_code, 0) << option;
        EXPECT_EQ(run.output, "kelvary " + std::string(AppVersion) + "\n") << option;
    }
    for (const char* option : {"--help", "-h"}) {
        const auto run = RunWithEnvironment(KELVARY_PROGRAM, {option}, environment);
        EXPECT_EQ(run.exit_code, 0) << option;
        EXPECT_EQ(run.output.rfind("Usage: kelvary [--help | --version]\n", 0), 0u) << run.output;
        EXPECT_NE(run.output.find("kelvary(1)"), std::string::npos) << run.output;
    }
    // Anything else still starts the program, which without a display says so.
    const auto other = RunWithEnvironment(KELVARY_PROGRAM, {"--version", "extra"}, environment);
    EXPECT_NE(other.exit_code, 0);
    EXPECT_NE(other.output.find("no display"), std::string::npos) << other.output;
    EXPECT_EQ(home.Exists("Library"), false) << "asking for help writes nothing";
}

}  // namespace
}  // namespace kelvary
