// The virtual clock, window timers, the run-loop timer and waiting for events.

#include <gtest/gtest.h>

#include <vector>

#include "toolkit/headless_fixture.h"

namespace kelvary::testing {
namespace {

// Moves the headless Toolkit's clock by hand and checks which ticks come, when and in what order.
// Window timers put tick events into the queue, where Drain or WaitForEvent takes them out, while
// run-loop timers call a function directly as the clock advances. Time asleep counts for a window
// timer but not for a run-loop timer, and a modal box holds both back until it closes. The last
// tests wait on an empty queue, where an idle handler may post an event or move the clock, and
// without one the wait aborts.
constexpr int kHost = 0;
constexpr int kOther = 2;
// An event of this kind serves as a marker: placed between two ticks, it keeps them from merging
// and shows their order.
constexpr int kProgramKind = 70000;
constexpr int kRunLoop = 1;

class HeadlessTimers : public HeadlessTest {
protected:
    // A window timer belongs to a window, so both windows must be open before a test adds one. The
    // host is invisible and has no size, yet its timers tick like those of the other window.
    void SetUp() override {
        ASSERT_TRUE(tk.OpenWindow(kHost, 0, 0, 0, 0, "", window_flag::kInvisible));
        ASSERT_TRUE(tk.OpenWindow(kOther, 0, 0, 320, 510, "Preferences", 68));
    }

    // The timer's number travels in the event's object. Two windows may each have a timer 1, so
    // the window has to be compared as well.
    static bool IsTick(const Event& e, int window, int timer) {
        return e.kind == kind::kTimer && e.window == window && e.object == timer;
    }
};

TEST_F(HeadlessTimers, FirstTickComesOnePeriodAfterAddingAndThenRepeats) {
    tk.AdvanceClock(250);
    tk.AddWindowTimer(kHost, 1, 1000);

    tk.AdvanceClock(999);
    EXPECT_TRUE(tk.queue().empty());
    tk.AdvanceClock(1);
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(IsTick(events[0], kHost, 1));

    tk.AdvanceClock(1000);
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(IsTick(events[0], kHost, 1));
    ASSERT_EQ(tk.ActiveTimers().size(), 1u);
    // Added at 250 with a period of 1000, the timer ticked at 1250 and 2250, which makes 3250 the
    // next moment.
    EXPECT_EQ(tk.ActiveTimers()[0].next_due_ms, 3250);
}

TEST_F(HeadlessTimers, UnconsumedTicksMergeOnlyWhileNothingStandsBetween) {
    tk.AddWindowTimer(kHost, 1, 1000);
    tk.AdvanceClock(5000);
    // Five due moments have passed, but each new tick merged with the identical one still waiting
    // at the end of the queue.
    ASSERT_EQ(tk.queue().size(), 1u);

    tk.PostEvent(kProgramKind);
    tk.AdvanceClock(1000);
    tk.AdvanceClock(1000);
    const std::vector<Event> events = Drain();
    // The ticks due at 6000 and 7000 merged with each other, but not with the one from before the
    // program's event, so the queue holds tick, event, tick.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(IsTick(events[0], kHost, 1));
    EXPECT_EQ(events[1].kind, kProgramKind);
    EXPECT_TRUE(IsTick(events[2], kHost, 1));
}

TEST_F(HeadlessTimers, AddingAgainReplacesTheTimerItsQueuedTickAndItsPhase) {
    tk.AddWindowTimer(kHost, 1, 1000);
    tk.AdvanceClock(1500);
    ASSERT_EQ(tk.queue().size(), 1u);

    // At 1500 the tick from 1000 is still queued. Adding again drops it and counts the period from
    // now, so the next tick is due at 2500 and not at 2000.
    tk.AddWindowTimer(kHost, 1, 1000);
    EXPECT_TRUE(tk.queue().empty());
    ASSERT_EQ(tk.ActiveTimers().size(), 1u);
    tk.AdvanceClock(999);
    EXPECT_TRUE(tk.queue().empty());
    tk.AdvanceClock(1);
    EXPECT_EQ(tk.queue().size(), 1u);
}

TEST_F(HeadlessTimers, ZeroOrNegativeIntervalLeavesNoTimer) {
    for (std::int64_t interval : {0, -1}) {
        tk.AddWindowTimer(kHost, 1, 1000);
        // The first call's timer is removed even though the second sets none, so an interval of 0
        // or less works as a removal.
        tk.AddWindowTimer(kHost, 1, interval);
        EXPECT_TRUE(tk.ActiveTimers().empty()) << interval;
        tk.AdvanceClock(10000);
        EXPECT_TRUE(tk.queue().empty()) << interval;
    }
}

TEST_F(HeadlessTimers, RemovingDiscardsOnlyThatTimersQueuedTicks) {
    tk.AddWindowTimer(kHost, 1, 1000);
    tk.AddWindowTimer(kHost, 2, 1000);
    tk.AdvanceClock(1000);
    ASSERT_EQ(tk.queue().size(), 2u);

    // The two queued ticks differ in their object, so they stayed separate events and one can be
    // taken out without the other.
    tk.RemoveWindowTimer(kHost, 1);
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(IsTick(events[0], kHost, 2));
    tk.AdvanceClock(1000);
    ASSERT_EQ(tk.queue().size(), 1u);
    EXPECT_TRUE(IsTick(tk.queue().events().front(), kHost, 2));
}

TEST_F(HeadlessTimers, ClosingAWindowTakesItsTimersTicksAndControlsWithIt) {
    tk.AddWindowTimer(kHost, 1, 1000);
    tk.AddWindowTimer(kOther, 1, 1000);
    ASSERT_EQ(tk.CreateCheckBox(9, kOther, {20, 254, 300, 25}, "Always on top"), 9);
    // The Toolkit picks this label's number, so the test finds it through ControlsOf and not by a
    // number of its own.
    ASSERT_NE(tk.CreateTextLabel(kAnyNumber, kOther, {20, 24, 300, 25}, "Label", 0), kNone);
    ASSERT_EQ(tk.CreateTextLabel(14, kHost, {0, 0, 30, 20}, "3", kLabelCentered), 14);
    tk.AdvanceClock(1000);

    // Both windows have a timer 1 with a queued tick. Closing must match on the window too, or the
    // host would lose its tick as well.
    tk.CloseWindow(kOther);
    EXPECT_FALSE(tk.ControlExists(9));
    EXPECT_TRUE(tk.ControlsOf(kOther).empty());
    EXPECT_TRUE(tk.ControlExists(14));
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(IsTick(events[0], kHost, 1));
    ASSERT_EQ(tk.ActiveTimers().size(), 1u);
    EXPECT_EQ(tk.ActiveTimers()[0].window, kHost);
}

TEST_F(HeadlessTimers, TicksInOneAdvanceComeInTimeOrder) {
    tk.AddWindowTimer(kHost, 1, 300);
    tk.AddWindowTimer(kOther, 2, 200);
    // Posting an event from the callback gives the run-loop ticks a place in the same queue, so
    // the order of both kinds can be compared.
    tk.StartRunLoopTimer(kRunLoop, 250, [this] { tk.PostEvent(kProgramKind); });

    tk.AdvanceClock(600);
    std::vector<int> order;
    // 0 stands for a run-loop tick, other numbers are the window timers' own. No two neighbours in
    // the expected order are equal, so merging hides no tick here.
    for (const Event& e : Drain()) order.push_back(e.kind == kProgramKind ? 0 : e.object);
    // Run-loop at 0, 250, 500; timer 2 at 200, 400, 600; timer 1 at 300, 600 (added first, so
    // first of the two at 600).
    EXPECT_EQ(order, (std::vector<int>{0, 2, 0, 1, 2, 0, 1, 2}));
}

TEST_F(HeadlessTimers, RunLoopTimerTicksAtOnceThenEveryIntervalUntilStopped) {
    int ticks = 0;
    tk.StartRunLoopTimer(kRunLoop, 1000, [&ticks] { ++ticks; });
    EXPECT_TRUE(tk.RunLoopTimerActive(kRunLoop));
    // Starting does not call back by itself. The first tick is due at once but waits for the next
    // advance, and an advance of 0 is enough.
    EXPECT_EQ(ticks, 0);

    tk.AdvanceClock(0);
    EXPECT_EQ(ticks, 1);
    tk.AdvanceClock(999);
    EXPECT_EQ(ticks, 1);
    // This goes from 999 to 3000 and passes 1000, 2000 and 3000. Each calls the function, because
    // direct calls do not merge as queued ticks do.
    tk.AdvanceClock(2001);
    EXPECT_EQ(ticks, 4);

    tk.StopRunLoopTimer(kRunLoop);
    EXPECT_FALSE(tk.RunLoopTimerActive(kRunLoop));
    tk.AdvanceClock(5000);
    EXPECT_EQ(ticks, 4);
}

TEST_F(HeadlessTimers, RunLoopTimerCallbackMayStopItself) {
    int ticks = 0;
    // The callback runs at 0 and at 100 and stops its own timer in the second call. The rest of
    // the same advance, up to 1000, must then leave it alone.
    tk.StartRunLoopTimer(kRunLoop, 100, [&] {
        if (++ticks == 2) tk.StopRunLoopTimer(kRunLoop);
    });
    tk.AdvanceClock(1000);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(tk.RunLoopTimerActive(kRunLoop));
}

TEST_F(HeadlessTimers, ActiveTimersListsWindowAndRunLoopTimersSoonestFirst) {
    EXPECT_TRUE(tk.ActiveTimers().empty());
    tk.AddWindowTimer(kHost, 1, 60000);
    tk.StartRunLoopTimer(kRunLoop, 1000, [] {});

    const std::vector<headless::TimerRecord> timers = tk.ActiveTimers();
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_TRUE(timers[0].run_loop);
    EXPECT_EQ(timers[0].window, kNone);
    EXPECT_EQ(timers[0].timer, kRunLoop);
    // Its first tick is still pending at 0, which sorts it ahead of the window timer due at 60000
    // although it was started later.
    EXPECT_EQ(timers[0].next_due_ms, 0);
    EXPECT_FALSE(timers[1].run_loop);
    EXPECT_EQ(timers[1].window, kHost);
    EXPECT_EQ(timers[1].timer, 1);
    EXPECT_EQ(timers[1].period_ms, 60000);

    tk.StopRunLoopTimer(kRunLoop);
    tk.RemoveWindowTimer(kHost, 1);
    EXPECT_TRUE(tk.ActiveTimers().empty());
}

TEST_F(HeadlessTimers, NothingTicksDuringAModalBoxAndEachLateTimerTicksOnceAfterIt) {
    int run_loop_ticks = 0;
    tk.AddWindowTimer(kHost, 1, 1000);
    tk.StartRunLoopTimer(kRunLoop, 1000, [&run_loop_ticks] { ++run_loop_ticks; });
    tk.AdvanceClock(0);
    ASSERT_EQ(run_loop_ticks, 1);

    // The answer has to be prepared before the box is shown. The function given with it runs while
    // the box is open, so it can move the clock and post events inside the modal state.
    tk.AnswerMessageBox(box_result::kOk, [&](HeadlessToolkit& t) {
        t.AdvanceClock(3500);
        EXPECT_TRUE(t.queue().empty());
        EXPECT_EQ(run_loop_ticks, 1);
        t.PostEvent(kProgramKind);
    });
    EXPECT_EQ(tk.MessageBox("Error", "Something failed.", box_flag::kStopIcon), box_result::kOk);

    // The run-loop moments at 1000, 2000 and 3000 fell inside the box and gave one late tick
    // together, added to the one at 0.
    EXPECT_EQ(run_loop_ticks, 2);
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 2u);
    // This was posted while the box was open, and the window's late tick was queued only once the
    // box had closed, so it comes second.
    EXPECT_EQ(events[0].kind, kProgramKind);
    EXPECT_TRUE(IsTick(events[1], kHost, 1));

    // Late ticks keep the timers' rhythm: the next ones are due at 4000.
    tk.AdvanceClock(499);
    EXPECT_TRUE(tk.queue().empty());
    EXPECT_EQ(run_loop_ticks, 2);
    // 3500 + 499 + 1 = 4000. Counting the period from the moment the box closed would put the next
    // ticks at 4500 instead.
    tk.AdvanceClock(1);
    EXPECT_EQ(tk.queue().size(), 1u);
    EXPECT_EQ(run_loop_ticks, 3);
}

// The desktop can runs a recount timer beside the auto-empty one: each number keeps its own
// rhythm, stopping one leaves the other, and starting a number again replaces only that one.
TEST_F(HeadlessTimers, RunLoopTimersOfDifferentNumbersAreIndependent) {
    constexpr int kOtherRunLoop = 2;
    int first = 0;
    int second = 0;
    tk.StartRunLoopTimer(kRunLoop, 1000, [&first] { ++first; });
    tk.AdvanceClock(500);
    tk.StartRunLoopTimer(kOtherRunLoop, 300, [&second] { ++second; });
    tk.AdvanceClock(0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    std::vector<headless::TimerRecord> timers = tk.ActiveTimers();
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_TRUE(timers[0].run_loop && timers[1].run_loop);
    EXPECT_EQ(timers[0].timer, kOtherRunLoop);  // due at 800
    EXPECT_EQ(timers[0].period_ms, 300);
    EXPECT_EQ(timers[1].timer, kRunLoop);  // due at 1000
    EXPECT_EQ(timers[1].period_ms, 1000);

    tk.AdvanceClock(1500);  // to 2000: the first at 1000 and 2000, the second every 300 from 500
    // The first ticked at 0, 1000 and 2000; the second at 500, 800, 1100, 1400, 1700 and 2000.
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 6);

    tk.StopRunLoopTimer(kRunLoop);
    EXPECT_FALSE(tk.RunLoopTimerActive(kRunLoop));
    EXPECT_TRUE(tk.RunLoopTimerActive(kOtherRunLoop));
    tk.AdvanceClock(1000);
    EXPECT_EQ(first, 3);
    // Up to 3000 the second adds its ticks at 2300, 2600 and 2900.
    EXPECT_EQ(second, 9);

    // Replacing number 2 takes the new callback and interval, ticking at once; number 1 stays
    // stopped.
    int replaced = 0;
    // The clock stands at 3000, so the replacement ticks there and next at 8000; the 4999 that
    // follow end one millisecond short of that.
    tk.StartRunLoopTimer(kOtherRunLoop, 5000, [&replaced] { ++replaced; });
    tk.AdvanceClock(4999);
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(second, 9);
    EXPECT_EQ(first, 3);
    timers = tk.ActiveTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].timer, kOtherRunLoop);
    EXPECT_EQ(timers[0].period_ms, 5000);
    tk.AdvanceClock(1);
    EXPECT_EQ(replaced, 2);
}

// A callback may stop another number, or start a new one, while ticks are being delivered.
TEST_F(HeadlessTimers, ARunLoopCallbackMayStopAnotherNumber) {
    constexpr int kOtherRunLoop = 2;
    int other = 0;
    tk.StartRunLoopTimer(kOtherRunLoop, 100, [&other] { ++other; });
    // Both timers have a tick due at 0. Number 2 gets its one tick before this callback removes it
    // in the same advance, so delivery must cope with the set of timers changing under it.
    tk.StartRunLoopTimer(kRunLoop, 250, [this] { tk.StopRunLoopTimer(kOtherRunLoop); });
    tk.AdvanceClock(0);
    EXPECT_EQ(other, 1);
    EXPECT_FALSE(tk.RunLoopTimerActive(kOtherRunLoop));
    tk.AdvanceClock(1000);
    EXPECT_EQ(other, 1);
}

TEST_F(HeadlessTimers, RunLoopTimerWithoutIntervalTicksOnce) {
    int ticks = 0;
    // An interval of 0 still gives the immediate tick, after which the timer is gone. A window
    // timer with that interval is not set at all.
    tk.StartRunLoopTimer(kRunLoop, 0, [&ticks] { ++ticks; });
    tk.AdvanceClock(10000);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(tk.RunLoopTimerActive(kRunLoop));
}

// ---- Time asleep ------------------------------------------------------------------------------

constexpr std::int64_t kHour = 3600000;

// A day-long timer on a machine that is awake part of each day and suspended the rest: the time
// asleep counts, so the timer ticks once a day, on time while the machine is awake and on waking
// when its moment passed during the sleep. (Counting awake time only, it would tick once in
// three days.)
TEST_F(HeadlessTimers, ADayLongTimerTicksOnceADayOnAMachineThatSleepsMostOfIt) {
    struct Case {
        const char* what;
        int awake_h;
        int asleep_h;
        int started_after_h;  // hours into the first awake span
        // Hours since the machine started, sleep included. In the last case the timer is due at 24
        // but the sleep runs from 8 to 25, so it ticks at 25; its next moment stays 48, which is
        // again slept through until 50.
        std::vector<int> tick_hours;
    };
    const Case cases[] = {
        {"started on waking: due as each sleep ends", 8, 16, 0, {24, 48, 72, 96}},
        {"started 3 h in: due while awake", 8, 16, 3, {27, 51, 75}},
        {"25-hour days: due during each sleep, ticks on waking", 8, 17, 0, {25, 50, 75, 100}},
    };
    for (const Case& c : cases) {
        // Each case needs a clock that starts at 0, because the expected hours are absolute.
        HeadlessToolkit machine(home.paths());
        // The fixture's handler watches tk alone, so this Toolkit needs its own to turn a report
        // into a test failure.
        machine.SetFailureHandler([](const std::string& m) { ADD_FAILURE() << m; });
        ASSERT_TRUE(machine.OpenWindow(kHost, 0, 0, 0, 0, "", window_flag::kInvisible));
        std::vector<int> ticks;
        // Reads the clock at the moment a tick is taken out, so it has to run after each step;
        // left in the queue, later ticks would merge with it and their hours would be lost.
        auto note_ticks = [&] {
            while (!machine.queue().empty()) {
                if (IsTick(*machine.WaitForEvent(), kHost, 1)) {
                    ticks.push_back(static_cast<int>(machine.Now() / kHour));
                }
            }
        };
        for (int day = 0; day < 4; ++day) {
            for (int hour = 0; hour < c.awake_h; ++hour) {
                if (day == 0 && hour == c.started_after_h) {
                    machine.AddWindowTimer(kHost, 1, 24 * kHour);
                }
                machine.AdvanceClock(kHour);
                note_ticks();
            }
            machine.SleepForMinutes(c.asleep_h * 60);
            note_ticks();
        }
        EXPECT_EQ(ticks, c.tick_hours) << c.what;
    }
}

TEST_F(HeadlessTimers, ATimerDueManyTimesInOneSleepTicksOnceOnWakingAndKeepsItsRhythm) {
    constexpr int kWillSleep = 70100;
    constexpr int kDidWake = 70101;
    tk.ObserveSleepAndWake(kWillSleep, kDidWake);
    tk.AddWindowTimer(kHost, 1, kHour);
    tk.AddWindowTimer(kOther, 2, 3 * kHour);
    tk.AdvanceClock(kHour / 2);

    // 0:30 plus 10:15 gives 10:45. The first timer was due ten times in between and the second
    // three times.
    tk.SleepForMinutes(10 * 60 + 15);  // asleep from 0:30 to 10:45

    EXPECT_EQ(tk.Now(), 10 * kHour + 45 * 60000);
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 4u);
    // The order around a sleep is the notice before it, then one late tick for each timer that
    // came due, then the notice of waking.
    EXPECT_EQ(events[0].kind, kWillSleep);
    EXPECT_TRUE(IsTick(events[1], kHost, 1)) << "last due at 10:00";
    EXPECT_TRUE(IsTick(events[2], kOther, 2)) << "last due at 9:00, but first due at 3:00";
    EXPECT_EQ(events[3].kind, kDidWake);
    // Next on the hour and at 12:00, as if the machine had been awake.
    const std::vector<headless::TimerRecord> timers = tk.ActiveTimers();
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers[0].next_due_ms, 11 * kHour);
    EXPECT_EQ(timers[1].next_due_ms, 12 * kHour);
    tk.AdvanceClock(15 * 60000);
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(IsTick(events[0], kHost, 1));
}

TEST_F(HeadlessTimers, AShortSleepBeforeTheDueMomentTicksNothingAndNobodyObservingPostsNothing) {
    tk.AddWindowTimer(kHost, 1, kHour);
    // 59 minutes asleep and one awake make up the full hour, and with no observer set the sleep
    // leaves the queue empty.
    tk.SleepForMinutes(59);
    EXPECT_TRUE(tk.queue().empty());
    tk.AdvanceClock(60000);
    EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(HeadlessTimers, TheRunLoopTimerDoesNotCountTimeAsleep) {
    int ticks = 0;
    tk.StartRunLoopTimer(kRunLoop, 60000, [&ticks] { ++ticks; });
    tk.AdvanceClock(30000);
    ASSERT_EQ(ticks, 1);

    // Half of the minute had run before the sleep. The other half is counted from waking, so the
    // hour asleep brings the next tick no nearer.
    tk.SleepForMinutes(60);
    EXPECT_EQ(ticks, 1);
    tk.AdvanceClock(29999);
    EXPECT_EQ(ticks, 1);
    tk.AdvanceClock(1);
    EXPECT_EQ(ticks, 2);
}

TEST_F(HeadlessTimers, ASleepDuringAModalBoxTicksOnceWhenTheBoxCloses) {
    tk.AddWindowTimer(kHost, 1, kHour);
    tk.AnswerMessageBox(box_result::kOk, [](HeadlessToolkit& t) {
        t.SleepForMinutes(5 * 60);
        EXPECT_TRUE(t.queue().empty());
    });
    EXPECT_EQ(tk.MessageBox("Error", "Something failed.", box_flag::kStopIcon), box_result::kOk);
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(IsTick(events[0], kHost, 1));
    // The moments from 1:00 to 5:00 gave one tick together, and the sixth hour stays on the
    // original rhythm.
    EXPECT_EQ(tk.ActiveTimers()[0].next_due_ms, 6 * kHour);
}

// ---- Waiting for events -----------------------------------------------------------------------

TEST_F(HeadlessTest, WaitHandsOutTheOldestEventAndMakesItCurrent) {
    tk.PostEvent(kProgramKind, 1, 2, 3, 44);
    tk.PostEvent(kProgramKind + 1);
    // Posting alone makes no event current; there is none until the first has been handed out.
    EXPECT_EQ(tk.CurrentEvent(), nullptr);

    const std::optional<Event> first = tk.WaitForEvent();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, kProgramKind);
    EXPECT_EQ(first->data, 44);
    ASSERT_NE(tk.CurrentEvent(), nullptr);
    EXPECT_EQ(tk.CurrentEvent()->object, 2);
    EXPECT_EQ(tk.WaitForEvent()->kind, kProgramKind + 1);
    ASSERT_EQ(tk.handed_out_events().size(), 2u);
}

TEST_F(HeadlessTest, WaitOnAnEmptyQueueLetsTheIdleHandlerAct) {
    int calls = 0;
    tk.SetIdleHandler([&calls](HeadlessToolkit& t) {
        if (++calls == 2) t.PostEvent(kProgramKind);
    });
    // The handler's first call queues nothing, so the wait returns without an event and the caller
    // has to ask again. The second call posts one, which that same wait hands out.
    EXPECT_FALSE(tk.WaitForEvent());
    const std::optional<Event> event = tk.WaitForEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kProgramKind);

    // With something queued the handler is not asked.
    tk.PostEvent(kProgramKind);
    (void)tk.WaitForEvent();
    EXPECT_EQ(calls, 2);
}

TEST_F(HeadlessTest, IdleHandlerCanDriveTimersThroughTheClock) {
    ASSERT_TRUE(tk.OpenWindow(kHost, 0, 0, 0, 0, "", window_flag::kInvisible));
    tk.AddWindowTimer(kHost, 1, 60000);
    // Each wait on the empty queue moves the clock by one second, so a test can run the
    // application's loop with no real waiting.
    tk.SetIdleHandler([](HeadlessToolkit& t) { t.AdvanceClock(1000); });
    int waits = 0;
    std::optional<Event> event;
    while (!(event = tk.WaitForEvent())) ++waits;
    EXPECT_EQ(event->kind, kind::kTimer);
    // Waits 1 to 59 end empty; the 60th brings the clock to 60000 and returns the tick itself, so
    // it is not counted.
    EXPECT_EQ(waits, 59);
    EXPECT_EQ(tk.Now(), 60000);
}

using HeadlessWaitDeathTest = HeadlessTest;

TEST_F(HeadlessWaitDeathTest, WaitingOnNothingWithoutIdleHandlerAborts) {
    // Takes off the fixture's handler, which would collect the report in `failures`. EXPECT_DEATH
    // runs its statement in a child process, so this test goes on afterwards.
    tk.SetFailureHandler({});
    EXPECT_DEATH((void)tk.WaitForEvent(), "no idle handler");
}

TEST_F(HeadlessWaitDeathTest, IdleHandlerThatNeverQueuesAnythingAbortsInsteadOfHanging) {
    tk.SetFailureHandler({});
    tk.SetIdleHandler([](HeadlessToolkit&) {});
    // Lowers the number of fruitless waits allowed, so the endless loop below ends after a few
    // rounds.
    tk.SetIdleWaitLimit(5);
    EXPECT_DEATH(
        {
            for (;;) (void)tk.WaitForEvent();
        },
        "without queuing an event");
}

}  // namespace
}  // namespace kelvary::testing
