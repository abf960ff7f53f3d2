#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace kelvary {
namespace {

TEST(InstanceLock, SecondHolderIsTurnedAwayUntilTheFirstLetsGo) {
    testing::TempHome dir;
    const std::string path = dir.path() + "kelvary.lock";
    {
        auto first = InstanceLock::Acquire(path);
        ASSERT_TRUE(first.ok()) << first.reason();
        EXPECT_EQ(first->state(), InstanceLock::State::kHeld);

        auto second = InstanceLock::Acquire(path);
        ASSERT_TRUE(second.ok()) << second.reason();
        EXPECT_EQ(second->state(), InstanceLock::State::kHeldElsewhere);
    }
    auto again = InstanceLock::Acquire(path);
    ASSERT_TRUE(again.ok()) << again.reason();
    EXPECT_EQ(again->state(), InstanceLock::State::kHeld);
}

TEST(InstanceLock, PlantedLinkIsRefusedAndItsTargetUntouched) {
    testing::TempHome dir;
    const std::string target = dir.Write("elsewhere", "keep me");
    const std::string path = dir.path() + "kelvary.lock";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

    auto lock = InstanceLock::Acquire(path);
    EXPECT_FALSE(lock.ok());
    EXPECT_EQ(dir.Read("elsewhere"), "keep me");
}

TEST(InstanceLock, MissingFolderIsAFailureWithAReason) {
    auto lock = InstanceLock::Acquire("/nonexistent-kelvary-folder/kelvary.lock");
    ASSERT_FALSE(lock.ok());
    EXPECT_NE(lock.reason().find("/nonexistent-kelvary-folder"), std::string::npos);
}

}  // namespace
}  // namespace kelvary
