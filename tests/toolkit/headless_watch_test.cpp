// Watching folders in the headless Toolkit: real inotify, looked at only when the queue is empty
// and the Toolkit would otherwise wait, or as the clock moves.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "toolkit/headless_fixture.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kTrashChanged = 70300;
constexpr int kIdle = 70301;
constexpr int kTick = 70302;

class HeadlessWatch : public HeadlessTest {
protected:
    HeadlessWatch() {
        fs::create_directories(files);
        std::ofstream(home.path() + "mounts") << "";
        tk.WatchFolders({files}, home.path() + "mounts", -1, kTrashChanged);
    }

    void Touch(const std::string& name) { std::ofstream(files + "/" + name) << ""; }

    const std::string files = home.path() + "Trash/files";
};

TEST_F(HeadlessWatch, AChangeIsPostedOnceAtTheNextWait) {
    // The folder, and the home for the mount table file in it.
    const std::string home_folder = home.path().substr(0, home.path().size() - 1);
    EXPECT_EQ(tk.WatchedFolders(), (std::vector<std::string>{home_folder, files}));
    Touch("a");
    Touch("b");
    EXPECT_TRUE(tk.queue().empty());  // nothing looks before the loop waits

    tk.SetIdleHandler([](HeadlessToolkit& t) { t.PostEvent(kIdle); });
    std::optional<Event> event = tk.WaitForEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kTrashChanged);
    // Without a further change the next wait goes to the idle handler.
    event = tk.WaitForEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kIdle);
}

TEST_F(HeadlessWatch, NothingIsPostedWithoutAChange) {
    int idle_calls = 0;
    tk.SetIdleHandler([&idle_calls](HeadlessToolkit& t) {
        ++idle_calls;
        t.PostEvent(kIdle);
    });
    tk.AdvanceClock(60000);
    for (int i = 0; i < 3; ++i) {
        std::optional<Event> event = tk.WaitForEvent();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, kIdle);
    }
    EXPECT_EQ(idle_calls, 3);
}

TEST_F(HeadlessWatch, AdvancingTheClockPostsTheChangeBeforeTheTicks) {
    tk.StartRunLoopTimer(1, 1000, [this] { tk.PostEvent(kTick); });
    tk.AdvanceClock(0);
    (void)Drain();
    std::ofstream(home.path() + "mounts") << "changed\n";
    tk.AdvanceClock(1000);
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, kTrashChanged);
    EXPECT_EQ(events[1].kind, kTick);
}

TEST_F(HeadlessWatch, StoppedNothingIsPosted) {
    tk.StopWatchingFolders();
    EXPECT_TRUE(tk.WatchedFolders().empty());
    Touch("a");
    tk.SetIdleHandler([](HeadlessToolkit& t) { t.PostEvent(kIdle); });
    std::optional<Event> event = tk.WaitForEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kIdle);
}

}  // namespace
}  // namespace kelvary::testing
