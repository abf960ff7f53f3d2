/*
 * Checks the queue that holds toolkit events until the program takes them. PostGenerated refuses
 * an event that matches the last one still queued, while PostProgramEvent appends without that
 * check, and both feed one queue that Take empties from the front. Each test builds its own queue
 * and reads it through size, events or Take, so no state passes between tests.
 */
#include "toolkit/event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvary {
namespace {

std::vector<int> Kinds(const EventQueue& q) {
    std::vector<int> kinds;
    for (const Event& e : q.events()) kinds.push_back(e.kind);
    return kinds;
}

TEST(EventQueueTest, GeneratedEventIdenticalToTheLastIsDropped) {
    EventQueue q;
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kTimer, 1, 7)));
    EXPECT_FALSE(q.PostGenerated(MakeEvent(kind::kTimer, 1, 7)));
    EXPECT_EQ(q.size(), 1u);

    // Only kind, window, object and type make an event identical.
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kTimer, 1, 8)));
    // Each post differs from the one before it in exactly one field: object 7 to 8, window 1 to 2,
    // then kind, then type. With the first event that makes five.
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kTimer, 2, 8)));
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kControl, 2, 8, control_event::kClicked)));
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kControl, 2, 8, control_event::kSelectionChanged)));
    EXPECT_EQ(q.size(), 5u);
}

TEST(EventQueueTest, SecondDropOnTheSameWindowIsNeverMergedAway) {
    EventQueue q;
    // Both drops agree in kind, window, object and type and differ only in paths, so the identity
    // comparison alone would discard the second and lose its files.
    Event first = MakeEvent(kind::kDrop, 1, kNone);
    first.paths = {"/home/u/a"};
    Event second = MakeEvent(kind::kDrop, 1, kNone);
    second.paths = {"/home/u/b"};
    EXPECT_TRUE(q.PostGenerated(first));
    EXPECT_TRUE(q.PostGenerated(second));
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q.events()[1].paths, std::vector<std::string>{"/home/u/b"});
}

TEST(EventQueueTest, IdenticalEventNotLastIsKept) {
    EventQueue q;
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kMoveWindow, 0, kNone)));
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kMenu, kNone, 4)));
    // This equals the first event but not the last, which is the menu event, so it must be queued.
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kMoveWindow, 0, kNone)));
    EXPECT_EQ(Kinds(q), (std::vector<int>{kind::kMoveWindow, kind::kMenu, kind::kMoveWindow}));
}

TEST(EventQueueTest, ProgramEventsAreNeverMerged) {
    EventQueue q;
    q.PostProgramEvent(MakeEvent(65537, kNone, kNone));
    q.PostProgramEvent(MakeEvent(65537, kNone, kNone));
    EXPECT_EQ(q.size(), 2u);
}

TEST(EventQueueTest, TakenEventNoLongerBlocksAnIdenticalOne) {
    EventQueue q;
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kTimer, 1, 7)));
    // Taking the only event leaves no last event to compare with, so the same timer can post
    // again.
    ASSERT_TRUE(q.Take().has_value());
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kTimer, 1, 7)));
}

TEST(EventQueueTest, TakeHandsOutInOrder) {
    EventQueue q;
    q.PostProgramEvent(MakeEvent(65538, kNone, kNone));
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kMenu, kNone, 2)));
    q.PostProgramEvent(MakeEvent(65539, kNone, kNone));
    std::vector<int> taken;
    while (auto e = q.Take()) taken.push_back(e->kind);
    EXPECT_EQ(taken, (std::vector<int>{65538, kind::kMenu, 65539}));
    EXPECT_FALSE(q.Take().has_value());
}

TEST(EventQueueTest, DiscardTimerEventsRemovesOnlyThatTimersTicks) {
    EventQueue q;
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kTimer, 1, 7)));
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kTimer, 1, 8)));
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kControl, 1, 7, control_event::kClicked)));
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kTimer, 2, 7)));
    EXPECT_TRUE(q.PostGenerated(MakeEvent(kind::kTimer, 1, 7)));

    // Of the five events, the first and the last match window 1 and timer 7. The other three each
    // differ in object, kind or window and keep their order.
    q.DiscardTimerEvents(1, 7);

    ASSERT_EQ(q.size(), 3u);
    EXPECT_TRUE(q.events()[0].SameIdentity(MakeEvent(kind::kTimer, 1, 8)));
    // Type is part of the identity, so the plain 0 matches only because kClicked has that value.
    EXPECT_TRUE(q.events()[1].SameIdentity(MakeEvent(kind::kControl, 1, 7, 0)));
    EXPECT_TRUE(q.events()[2].SameIdentity(MakeEvent(kind::kTimer, 2, 7)));
}

TEST(EventQueueTest, DropTextJoinsPathsWithLineFeeds) {
    Event drop = MakeEvent(kind::kDrop, 0, kNone);
    EXPECT_EQ(drop.DropFileText(), "");
    drop.paths = {"/home/u/a b.txt", "/home/u/c"};
    EXPECT_EQ(drop.DropFileText(), "/home/u/a b.txt\n/home/u/c");
}

}  // namespace
}  // namespace kelvary
