/*
 * Checks InstanceLock::Acquire on real files in a temporary folder. A lock that could not be made
 * is a failed result with a reason, while a lock held by someone else is a good result whose state
 * is kHeldElsewhere.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace kelvary {
namespace {

TEST(InstanceLock, SecondHolderIsTurnedAwayUntilTheFirstLetsGo) {
    testing::TempHome dir;
    const std::string path = dir.path() + "kelvary.lock";
    {
        // Both results live only inside these braces; leaving them destroys both, and that alone
        // lets the third Acquire get the lock.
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
    // The target exists, so following the link would work; the refusal has to come from the link
    // itself.
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

    auto lock = InstanceLock::Acquire(path);
    EXPECT_FALSE(lock.ok());
    EXPECT_EQ(dir.Read("elsewhere"), "keep me");
}

TEST(InstanceLock, AMissingFolderIsMadeForTheUserAloneButNotItsParents) {
    testing::TempHome dir;
    auto lock = InstanceLock::Acquire(dir.path() + ".cache/kelvary.lock");
    ASSERT_TRUE(lock.ok()) << lock.reason();
    EXPECT_EQ(lock->state(), InstanceLock::State::kHeld);
    struct stat st {};
    ASSERT_EQ(stat((dir.path() + ".cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Here the parents are missing too, unlike with .cache above, so nothing is made, not even the
    // topmost folder.
    auto deeper = InstanceLock::Acquire(dir.path() + "no/such/folder/kelvary.lock");
    ASSERT_FALSE(deeper.ok());
    EXPECT_NE(deeper.reason().find("no/such/folder"), std::string::npos);
    EXPECT_FALSE(dir.Exists("no"));
}

}  // namespace
}  // namespace kelvary
