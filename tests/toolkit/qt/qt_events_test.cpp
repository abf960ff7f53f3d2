// Waiting for events, timers, SIGTERM, hot keys, screens, images and the end of the program in
// the Qt Toolkit.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/local_http_server.h"
#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

constexpr int kHost = 0;
constexpr int kPrefs = 2;
constexpr int kProgramKind = 70000;
constexpr int kRunLoop = 1;

class QtEvents : public QtToolkitTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(tk.OpenWindow(kHost, 0, 0, 0, 0, "", window_flag::kInvisible));
        ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", 68));
        (void)Drain();
    }

    // Waits, as the application's loop does, until an event comes (or the limit passes).
    std::optional<Event> NextEvent(int limit_ms = 5000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limit_ms) {
            if (std::optional<Event> event = tk.WaitForEvent()) return event;
        }
        return std::nullopt;
    }

    static bool IsTick(const Event& e, int window, int timer) {
        return Same(e, MakeEvent(kind::kTimer, window, timer));
    }
};

TEST_F(QtEvents, QueuedEventsAreHandedOutBeforeQtRunsAgain) {
    tk.PostEvent(kProgramKind, kNone, kNone, kNone, 42);
    // The close button is pressed meanwhile: Qt has it but has not delivered it.
    QCoreApplication::postEvent(tk.NativeWindow(kPrefs), new QCloseEvent);

    std::optional<Event> first = tk.WaitForEvent();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, kProgramKind);
    EXPECT_EQ(first->data, 42);
    EXPECT_EQ(tk.CurrentEvent()->kind, kProgramKind);
    EXPECT_TRUE(tk.queue().empty());

    std::optional<Event> second = tk.WaitForEvent();
    ASSERT_TRUE(second);
    EXPECT_TRUE(Same(*second, MakeEvent(kind::kCloseWindow, kPrefs)));

    // A round of Qt that queues nothing ends the wait without an event.
    QTimer::singleShot(0, [] {});
    EXPECT_FALSE(tk.WaitForEvent());
    // Posting from inside Qt's round ends the wait with that event.
    QTimer::singleShot(20, [this] { tk.PostEvent(kProgramKind + 1); });
    std::optional<Event> posted = NextEvent();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->kind, kProgramKind + 1);
}

TEST_F(QtEvents, EndOfABackgroundGetWakesTheWaitingLoopAndItsDoneRunsOnTheLoopsThread) {
    LocalHttpServer server;
    server.Route("/version", {"200 OK", "", "Kelvary for Linux 1.07\n"});
    std::optional<std::string> body;
    std::thread::id done_on;
    ASSERT_TRUE(tk.StartHttpGet(server.Url("/version"), {}, [&](std::optional<std::string> b) {
        body = std::move(b);
        done_on = std::this_thread::get_id();
        tk.PostEvent(kProgramKind);
    }));
    // Nothing else will wake Qt: without the worker's wake-up this wait would last until the
    // safety post, which ends with the test (a later test of the same process would otherwise
    // be posted to through a fixture long gone).
    QObject safety_scope;
    QTimer::singleShot(20000, &safety_scope, [this] { tk.PostEvent(kProgramKind + 1); });

    const std::optional<Event> event = NextEvent(30000);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kProgramKind);
    EXPECT_EQ(body, "Kelvary for Linux 1.07\n");
    EXPECT_EQ(done_on, std::this_thread::get_id());
}

// The Trash's empty goes the same way: the worker's end wakes a loop that waits with nothing
// else to do, and the completion runs on the loop's thread.
TEST_F(QtEvents, EndOfBackgroundWorkWakesTheWaitingLoopAndItsDoneRunsOnTheLoopsThread) {
    std::thread::id worked_on;
    std::thread::id done_on;
    ASSERT_TRUE(tk.StartBackgroundWork(
        [&worked_on](const std::atomic<bool>&) {
            // Long enough for the loop to be waiting when the work ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            worked_on = std::this_thread::get_id();
        },
        [&] {
            done_on = std::this_thread::get_id();
            tk.PostEvent(kProgramKind);
        }));
    EXPECT_TRUE(tk.BackgroundWorkPending());
    QObject safety_scope;
    QTimer::singleShot(20000, &safety_scope, [this] { tk.PostEvent(kProgramKind + 1); });

    const std::optional<Event> event = NextEvent(30000);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kProgramKind);
    EXPECT_NE(worked_on, std::this_thread::get_id());
    EXPECT_EQ(done_on, std::this_thread::get_id());
    EXPECT_FALSE(tk.BackgroundWorkPending());
}

TEST_F(QtEvents, WindowTimerTicksFirstOnePeriodAfterItWasAdded) {
    constexpr int kPeriod = 150;
    QElapsedTimer clock;
    clock.start();
    tk.AddWindowTimer(kHost, 1, kPeriod);
    std::optional<Event> tick = NextEvent();
    ASSERT_TRUE(tick);
    EXPECT_TRUE(IsTick(*tick, kHost, 1));
    EXPECT_GE(clock.elapsed(), kPeriod - 1);

    tick = NextEvent();
    ASSERT_TRUE(tick);
    EXPECT_TRUE(IsTick(*tick, kHost, 1));
}

// The period ("it_interval: (seconds, nanoseconds)") of every timer descriptor of this process
// that counts on the boot-time clock (clock id 7), which goes on counting while suspended.
std::multiset<std::string> BootTimeTimerPeriods() {
    std::multiset<std::string> periods;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream in(entry.path());
        std::string line;
        bool boot_time = false;
        while (std::getline(in, line)) {
            if (line == "clockid: 7") boot_time = true;
            if (boot_time && line.starts_with("it_interval: ")) periods.insert(line.substr(13));
        }
    }
    return periods;
}

TEST_F(QtEvents, WindowTimersCountOnTheBootTimeClockForTheirWholePeriod) {
    const std::multiset<std::string> before = BootTimeTimerPeriods();
    constexpr std::int64_t kFortyDays = std::int64_t{40} * 24 * 3600 * 1000;
    tk.AddWindowTimer(kHost, 1, 150);
    tk.AddWindowTimer(kPrefs, 2, kFortyDays);

    std::multiset<std::string> expected = before;
    expected.insert("(0, 150000000)");
    expected.insert("(3456000, 0)");  // beyond what a QTimer's int of milliseconds holds
    EXPECT_EQ(BootTimeTimerPeriods(), expected);
    const std::optional<Event> tick = NextEvent();
    ASSERT_TRUE(tick);
    EXPECT_TRUE(IsTick(*tick, kHost, 1));

    tk.RemoveWindowTimer(kHost, 1);
    expected.erase(expected.find("(0, 150000000)"));
    EXPECT_EQ(BootTimeTimerPeriods(), expected);
    tk.CloseWindow(kPrefs);
    EXPECT_EQ(BootTimeTimerPeriods(), before);
}

TEST_F(QtEvents, PeriodsMissedWhileTheLoopWasHeldGiveOneTickAndTheRhythmStays) {
    constexpr int kPeriod = 100;
    QElapsedTimer clock;
    clock.start();
    tk.AddWindowTimer(kHost, 1, kPeriod);
    // Four periods pass with nobody reading, as during a suspend or a long handler.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * kPeriod + 50));

    const std::vector<Event> late = Drain();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_TRUE(IsTick(late[0], kHost, 1));
    // The missed expirations were taken along: the next tick waits for its own moment.
    const std::optional<Event> next = NextEvent();
    ASSERT_TRUE(next);
    EXPECT_TRUE(IsTick(*next, kHost, 1));
    EXPECT_GE(clock.elapsed(), 5 * kPeriod - 1);
}

TEST_F(QtEvents, WithoutATimerDescriptorAWindowTimerStillTicks) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    (void)close(lowest_free);
    rlimit none_left = saved;
    none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
    const std::multiset<std::string> before = BootTimeTimerPeriods();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none_left), 0);
    tk.AddWindowTimer(kHost, 1, 20);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_EQ(BootTimeTimerPeriods(), before);
    const std::optional<Event> tick = NextEvent();
    ASSERT_TRUE(tick);
    EXPECT_TRUE(IsTick(*tick, kHost, 1));
}

TEST_F(QtEvents, NoTimerForZeroAndRemovingOrClosingDiscardsTicks) {
    tk.AddWindowTimer(kHost, 2, 0);
    tk.AddWindowTimer(kHost, 3, -5);
    tk.AddWindowTimer(kHost, 1, 10);
    tk.AddWindowTimer(kPrefs, 1, 10);
    QTest::qWait(60);
    // Both 10 ms timers ticked, the others never will.
    std::vector<Event> queued(tk.queue().events().begin(), tk.queue().events().end());
    ASSERT_FALSE(queued.empty());
    for (const Event& e : queued) {
        EXPECT_EQ(e.kind, kind::kTimer);
        EXPECT_EQ(e.object, 1);
    }

    tk.RemoveWindowTimer(kHost, 1);
    tk.CloseWindow(kPrefs);
    EXPECT_TRUE(tk.queue().empty());
    QTest::qWait(40);
    EXPECT_TRUE(Drain().empty());

    // Adding under a number in use replaces the timer: the short one never ticks.
    tk.AddWindowTimer(kHost, 1, 10);
    tk.AddWindowTimer(kHost, 1, 60000);
    QTest::qWait(40);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(QtEvents, TimersHeldByAModalBoxTickOnceWhenItCloses) {
    int run_loop_ticks = 0;
    tk.StartRunLoopTimer(kRunLoop, 20, [&] { ++run_loop_ticks; });
    tk.AddWindowTimer(kHost, 1, 100);

    int ticks_at_open = -1;
    int ticks_before_close = -2;
    std::size_t queued_before_close = 1;
    WhenModalOpens([&](QWidget* box) {
        ticks_at_open = run_loop_ticks;
        // Several periods of both timers pass while the box is open.
        QTest::qWait(350);
        ticks_before_close = run_loop_ticks;
        queued_before_close = tk.queue().size();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(tk.MessageBox("Error!", "", 0), box_result::kOk);

    EXPECT_EQ(ticks_before_close, ticks_at_open);
    EXPECT_EQ(queued_before_close, 0u);
    EXPECT_EQ(run_loop_ticks, ticks_at_open + 1);
    ASSERT_EQ(tk.queue().size(), 1u);
    EXPECT_TRUE(IsTick(tk.queue().events().front(), kHost, 1));
}

TEST_F(QtEvents, WorkNamedToGoOnDuringBoxesRunsWhileOneIsOpenAndTheRestWaits) {
    constexpr int kTrashChanged = 70300;
    constexpr int kRecount = 70301;
    constexpr int kHeldRunLoop = 2;
    const std::string files = home.path() + "Trash/files";
    std::filesystem::create_directories(files);
    std::vector<int> handed;
    tk.ContinueDuringBoxes({kTrashChanged, kRecount}, {kRunLoop}, [&](const Event& e) {
        handed.push_back(e.kind);
        // As the live view does: a change arms the timer, whose tick posts the recount.
        if (e.kind == kTrashChanged) {
            tk.StartRunLoopTimer(kRunLoop, 20, [this] {
                tk.PostEvent(kRecount);
                tk.StopRunLoopTimer(kRunLoop);
            });
        }
    });
    tk.WatchFolders({files}, "", -1, kTrashChanged);
    int held_ticks = 0;
    tk.StartRunLoopTimer(kHeldRunLoop, 20, [&] { ++held_ticks; });
    tk.AddWindowTimer(kHost, 1, 50);
    (void)Drain();

    int held_at_open = -1;
    int held_before_close = -2;
    std::vector<int> handed_before_close;
    std::size_t queued_before_close = 1;
    WhenModalOpens([&](QWidget* box) {
        held_at_open = held_ticks;
        std::ofstream(files + "/a") << "";
        (void)QTest::qWaitFor([&] { return handed.size() >= 2; }, 5000);
        QTest::qWait(100);
        handed_before_close = handed;
        held_before_close = held_ticks;
        queued_before_close = tk.queue().size();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(tk.MessageBox("Error!", "", 0), box_result::kOk);

    EXPECT_EQ(handed_before_close, (std::vector<int>{kTrashChanged, kRecount}));
    EXPECT_EQ(held_before_close, held_at_open);
    EXPECT_EQ(queued_before_close, 0u);
    // What is not named still waits for the box: the window timer's one tick.
    ASSERT_EQ(tk.queue().size(), 1u);
    EXPECT_TRUE(IsTick(tk.queue().events().front(), kHost, 1));
    tk.StopRunLoopTimer(kHeldRunLoop);
    tk.StopWatchingFolders();
}

TEST_F(QtEvents, AnOpenMenuHoldsWindowTimersButNotTheRunLoopTimer) {
    tk.CreatePopupMenu(14);
    tk.AddMenuItem(15, "Inspect Trash");
    int run_loop_ticks = 0;
    tk.StartRunLoopTimer(kRunLoop, 20, [&] { ++run_loop_ticks; });
    tk.AddWindowTimer(kHost, 1, 50);

    tk.ShowPopupMenu(14, kPrefs);
    ASSERT_TRUE(tk.NativeMenu(14)->isVisible());
    QTest::qWait(160);
    EXPECT_TRUE(tk.queue().empty());
    EXPECT_GE(run_loop_ticks, 3);

    tk.NativeMenu(14)->hide();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !tk.queue().empty(); }, 2000));
    const std::vector<Event> events = Drain();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(IsTick(events.front(), kHost, 1));
    EXPECT_TRUE(tk.RunLoopTimerActive(kRunLoop));
    tk.StopRunLoopTimer(kRunLoop);
    EXPECT_FALSE(tk.RunLoopTimerActive(kRunLoop));
}

TEST_F(QtEvents, TheRunLoopTimersFirstTickIsDueAtOnce) {
    tk.StartRunLoopTimer(kRunLoop, 60000, [this] { tk.PostEvent(kProgramKind); });
    std::optional<Event> event = NextEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kProgramKind);
    EXPECT_TRUE(tk.RunLoopTimerActive(kRunLoop));
}

TEST_F(QtEvents, StoppingOneRunLoopTimerLeavesAnotherNumberTicking) {
    constexpr int kOtherRunLoop = 2;
    int first = 0;
    int second = 0;
    tk.StartRunLoopTimer(kRunLoop, 10, [&] { ++first; });
    tk.StartRunLoopTimer(kOtherRunLoop, 10, [&] { ++second; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return first >= 2 && second >= 2; }, 2000));

    tk.StopRunLoopTimer(kRunLoop);
    EXPECT_FALSE(tk.RunLoopTimerActive(kRunLoop));
    EXPECT_TRUE(tk.RunLoopTimerActive(kOtherRunLoop));
    const int first_at_stop = first;
    const int second_at_stop = second;
    EXPECT_TRUE(QTest::qWaitFor([&] { return second >= second_at_stop + 3; }, 2000));
    EXPECT_EQ(first, first_at_stop);

    // Started again, a number takes its new callback; the old one never runs again.
    int replaced = 0;
    tk.StartRunLoopTimer(kOtherRunLoop, 10, [&] { ++replaced; });
    const int second_at_replace = second;
    EXPECT_TRUE(QTest::qWaitFor([&] { return replaced >= 2; }, 2000));
    EXPECT_EQ(second, second_at_replace);
}

TEST_F(QtEvents, AFileCreatedInAWatchedFolderArrivesAsTheEvent) {
    constexpr int kTrashChanged = 70300;
    const std::string files = home.path() + "Trash/files";
    std::filesystem::create_directories(files);
    // Nothing else wakes Qt while the folder is quiet: a marker posted a little later ends each
    // wait that should bring no change, and must be what it brings.
    const auto quiet_wait_ends_with_the_marker = [this] {
        QObject scope;
        QTimer::singleShot(200, &scope, [this] { tk.PostEvent(kProgramKind); });
        const std::optional<Event> event = NextEvent();
        return event && event->kind == kProgramKind;
    };
    tk.WatchFolders({files}, "", -1, kTrashChanged);
    EXPECT_TRUE(quiet_wait_ends_with_the_marker()) << "an event without a change";

    std::ofstream(files + "/a") << "";
    std::ofstream(files + "/b") << "";
    QObject safety_scope;  // a failing watch ends the wait with another event, not a hang
    QTimer::singleShot(5000, &safety_scope, [this] { tk.PostEvent(kProgramKind + 1); });
    const std::optional<Event> event = NextEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kTrashChanged);
    EXPECT_TRUE(tk.queue().empty());

    tk.StopWatchingFolders();
    std::ofstream(files + "/c") << "";
    EXPECT_TRUE(quiet_wait_ends_with_the_marker()) << "an event after the watch stopped";
}

// SIGTERM ends the program ahead of whatever was queued; two signals are one ending.
TEST_F(QtEvents, SigtermPutsOneTerminationFirstInTheQueue) {
    tk.PostEvent(kProgramKind);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return tk.TerminationRequested(); }, 5000));
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kTerminate, kNone)));
    EXPECT_EQ(events[1].kind, kProgramKind);
}

TEST_F(QtEvents, WithoutX11TheHotKeyHandlerInstallsAndEveryCombinationIsRefused) {
    HotkeySystem& hotkeys = tk.Hotkeys();
    HotkeyRef ref = 0;
    EXPECT_EQ(hotkeys.Register(14, hotkey_modifier::kCommand, HotkeyId{1, 1}, &ref),
              hotkey_status::kNotInstalled);
    ASSERT_TRUE(hotkeys.InstallHandler([](HotkeyId) { ADD_FAILURE() << "no key can be pressed"; }));
    EXPECT_EQ(hotkeys.Register(14, hotkey_modifier::kCommand, HotkeyId{1, 1}, &ref),
              hotkey_status::kUnavailable);
    EXPECT_EQ(ref, 0u);
    EXPECT_NE(hotkeys.Unregister(1), hotkey_status::kOk);
}

TEST_F(QtEvents, ScreensAndTheMouseAreInThePrimaryScreensCoordinates) {
    const int count = tk.ScreenCount();
    ASSERT_EQ(count, static_cast<int>(QGuiApplication::screens().size()));
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(tk.ScreenRect(0), (Rect{0, 0, primary.width(), primary.height()}));
    EXPECT_EQ(tk.ScreenRect(count), Rect{});
    EXPECT_EQ(tk.ScreenRect(-1), Rect{});

    QCursor::setPos(primary.topLeft() + QPoint(10, 20));
    EXPECT_EQ(tk.MousePosition(), (Point{10, 20}));

    tk.MoveWindow(kPrefs, 0, 0, kNone, kNone);
    EXPECT_EQ(tk.NativeWindow(kPrefs)->pos(), primary.topLeft());
}

TEST_F(QtEvents, LoadedPicturesKeepTheirPixelSizeAndStraightAlpha) {
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 255, 255));
    picture.setPixel(1, 0, qRgba(255, 128, 0, 64));
    // A resolution of 144 dpi must not change the dimensions.
    picture.setDotsPerMeterX(5669);
    picture.setDotsPerMeterY(5669);
    const std::string path = home.path() + "can.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));

    ASSERT_TRUE(tk.LoadImageFile(602, path));
    EXPECT_EQ(tk.ImageWidth(602), 3);
    EXPECT_EQ(tk.ImageHeight(602), 2);
    EXPECT_EQ(tk.ImagePixel(602, 1, 0), 0x40FF8000u);
    EXPECT_EQ(tk.NativeImage(602)->format(), QImage::Format_ARGB32);

    ASSERT_TRUE(tk.CreateImage(0, 6, 4));
    tk.DrawImageScaled(0, 602, {0, 0, 6, 4});
    EXPECT_EQ(tk.ImagePixel(0, 5, 3), 0xFF0000FFu);
    EXPECT_FALSE(tk.LoadImageFile(602, home.path() + "missing.png"));
    EXPECT_FALSE(tk.ImageExists(602));
}

TEST_F(QtEvents, EndOfProgramFreesEveryObject) {
    tk.CreatePopupMenu(0);
    tk.AddMenuItem(13, "Quit");
    tk.ShowStatusItem(0);
    ASSERT_EQ(tk.CreatePushButton(23, kPrefs, {0, 0, 40, 20}, "Play"), 23);
    ASSERT_TRUE(tk.CreateImage(0, 4, 4));
    ASSERT_TRUE(tk.LoadFont(3, "Nowhere Sans", 10, true));
    tk.AddWindowTimer(kHost, 1, 10);
    tk.StartRunLoopTimer(kRunLoop, 10, [] {});
    const QPointer<QWidget> prefs = tk.NativeWindow(kPrefs);

    tk.EndProgram();
    EXPECT_FALSE(tk.WindowExists(kPrefs));
    EXPECT_FALSE(tk.WindowExists(kHost));
    EXPECT_TRUE(prefs.isNull());
    EXPECT_FALSE(tk.ControlExists(23));
    EXPECT_FALSE(tk.MenuExists(0));
    EXPECT_EQ(tk.NativeStatusItem(), nullptr);
    EXPECT_FALSE(tk.ImageExists(0));
    EXPECT_FALSE(tk.FontExists(3));
    EXPECT_FALSE(tk.RunLoopTimerActive(kRunLoop));
    QTest::qWait(40);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(QtEvents, AnAddressThatIsNoUrlIsNotOpened) {
    EXPECT_FALSE(tk.OpenUrl("http://exa mple.org/not valid"));
    EXPECT_FALSE(tk.OpenUrl(""));
}

}  // namespace
}  // namespace kelvary::testing
