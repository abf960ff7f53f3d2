/*
 * Drives DispatchEvent and RunEventLoop against a headless Toolkit. The Dispatch tests hand in one
 * event at a time and read the verdict, dropped or quit. The EventLoop tests install an idle
 * handler first, which feeds the loop while it waits, and afterwards look at the events that were
 * handed out. One of the fed events has to end the loop, or RunEventLoop would not return.
 */
#include "app/loop.h"

#include <gtest/gtest.h>

#include "app/headless_app.h"
#include "core/ids.h"

namespace kelvary {
namespace {

using testing::HeadlessDesktop;

Event MakeEvent(int k, int window, int object) {
    Event e;
    e.kind = k;
    e.window = window;
    e.object = object;
    return e;
}

TEST(Dispatch, EventsNoRowNamesAreDropped) {
    HeadlessDesktop desk;
    App app(desk.tk, desk.trash_env());
    // The preferences window is really open, so the rows about it are dropped for want of a
    // handler and not for want of a window.
    ASSERT_TRUE(desk.tk.OpenWindow(PreferencesWindow, 0, 0, 320, 510, "Preferences", 68));

    struct Case {
        const char* what;
        Event event;
    };
    const Case cases[] = {
        {"application menu About", MakeEvent(kind::kMenu, kNone, AppMenuAbout)},
        {"menu number -1", MakeEvent(kind::kMenu, kNone, -1)},
        {"menu number 0", MakeEvent(kind::kMenu, kNone, 0)},
        {"the title line", MakeEvent(kind::kMenu, kNone, MenuTitle)},
        {"menu number 14", MakeEvent(kind::kMenu, kNone, 14)},
        {"close of the desktop trash", MakeEvent(kind::kCloseWindow, DesktopTrashWindow, kNone)},
        {"close of the event host", MakeEvent(kind::kCloseWindow, EventHostWindow, kNone)},
        {"move of the preferences", MakeEvent(kind::kMoveWindow, PreferencesWindow, kNone)},
        {"timer 2 of the event host", MakeEvent(kind::kTimer, EventHostWindow, 2)},
        {"right click on the preferences", MakeEvent(kind::kRightClick, PreferencesWindow, kNone)},
        {"double click on the preferences",
         MakeEvent(kind::kLeftDoubleClick, PreferencesWindow, kNone)},
        {"a kind the program ignores", MakeEvent(4, kNone, kNone)},
        {"an unknown program event", MakeEvent(70000, kNone, kNone)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DispatchEvent(app, c.event), Dispatch::kDropped) << c.what;
    }
    // Dropping an event has no side effect: after all the rows, which share one App, the window is
    // still there and no box was shown.
    EXPECT_TRUE(desk.tk.WindowExists(PreferencesWindow));
    EXPECT_TRUE(desk.tk.boxes().empty());
}

TEST(Dispatch, QuitItemAlwaysQuits) {
    HeadlessDesktop desk;
    App app(desk.tk, desk.trash_env());
    EXPECT_EQ(DispatchEvent(app, MakeEvent(kind::kMenu, kNone, MenuQuit)), Dispatch::kQuit);
    // Asked again with both windows open, because these are the windows that hold up the
    // application menu's Quit in the next test.
    ASSERT_TRUE(desk.tk.OpenWindow(DesktopTrashWindow, 0, 0, 128, 128, "", 193));
    ASSERT_TRUE(desk.tk.OpenWindow(PreferencesWindow, 0, 0, 320, 510, "Preferences", 68));
    EXPECT_EQ(DispatchEvent(app, MakeEvent(kind::kMenu, kNone, MenuQuit)), Dispatch::kQuit);
}

TEST(Dispatch, ApplicationQuitOnlyWhileDesktopTrashAndPreferencesAreClosedTerminationAlways) {
    struct Case {
        bool desktop_trash;
        bool preferences;
        Dispatch expected;
    };
    const Case cases[] = {
        {false, false, Dispatch::kQuit},
        {true, false, Dispatch::kDropped},
        {false, true, Dispatch::kDropped},
        {true, true, Dispatch::kDropped},
    };
    // A fresh desktop for each row keeps the windows opened for one row from counting in the next.
    for (const Case& c : cases) {
        HeadlessDesktop desk;
        App app(desk.tk, desk.trash_env());
        if (c.desktop_trash) {
            ASSERT_TRUE(desk.tk.OpenWindow(DesktopTrashWindow, 0, 0, 128, 128, "", 193));
        }
        if (c.preferences) {
            ASSERT_TRUE(desk.tk.OpenWindow(PreferencesWindow, 0, 0, 320, 510, "Preferences", 68));
        }
        // DispatchEvent only returns its verdict and leaves the App usable, so the termination
        // event can be tried on the same App even after a kQuit.
        EXPECT_EQ(DispatchEvent(app, MakeEvent(kind::kMenu, kNone, AppMenuQuit)), c.expected)
            << "desktop trash " << c.desktop_trash << ", preferences " << c.preferences;
        // SIGTERM is the system ending the program, not a question: nothing open holds it up.
        EXPECT_EQ(DispatchEvent(app, MakeEvent(kind::kTerminate, kNone, kNone)), Dispatch::kQuit)
            << "desktop trash " << c.desktop_trash << ", preferences " << c.preferences;
        // Ignoring the request leaves the windows as they were.
        EXPECT_EQ(desk.tk.WindowExists(DesktopTrashWindow), c.desktop_trash);
        EXPECT_EQ(desk.tk.WindowExists(PreferencesWindow), c.preferences);
    }
}

TEST(EventLoop, SystemTerminationRequestQuitsThroughTheLoop) {
    HeadlessDesktop desk;
    App app(desk.tk, desk.trash_env());
    desk.tk.SetIdleHandler([](HeadlessToolkit& tk) { tk.RequestTermination(); });
    RunEventLoop(app);
    // RequestTermination arrives as kQuitRequest, not as kTerminate. With neither window open that
    // one event is enough to end the loop.
    ASSERT_EQ(desk.tk.handed_out_events().size(), 1u);
    EXPECT_EQ(desk.tk.handed_out_events()[0].kind, kind::kQuitRequest);
}

// With the can and the preferences open SIGTERM still ends the loop, and ahead of what was
// queued before it: an empty by hot key that the loop has not reached yet must not run.
TEST(EventLoop, SystemTerminationEndsTheLoopWithWindowsOpenAheadOfQueuedEvents) {
    HeadlessDesktop desk;
    App app(desk.tk, desk.trash_env());
    ASSERT_TRUE(desk.tk.OpenWindow(DesktopTrashWindow, 0, 0, 128, 128, "", 193));
    ASSERT_TRUE(desk.tk.OpenWindow(PreferencesWindow, 0, 0, 320, 510, "Preferences", 68));
    // ConfirmEmpty at 0 and one item in the Trash would make an empty that ran visible: the count
    // at the end would no longer be 1.
    app.state.ConfirmEmpty = 0;
    ASSERT_TRUE(app.trash.Put(desk.home.Write("kept", "x")).ok());
    desk.tk.SetIdleHandler([](HeadlessToolkit& tk) {
        tk.PostEvent(EventHotkeyEmpty);
        tk.RequestTermination();
        tk.SimulateTermination();
        tk.SimulateTermination();  // a second signal is the same ending
    });
    RunEventLoop(app);
    // Four calls in the idle handler, one event handed out: kTerminate overtakes the two events
    // queued before it, which leaves 2 in the queue, and the second signal adds no third.
    ASSERT_EQ(desk.tk.handed_out_events().size(), 1u);
    EXPECT_EQ(desk.tk.handed_out_events()[0].kind, kind::kTerminate);
    EXPECT_EQ(desk.tk.queue().size(), 2u) << "the empty and the session's request stay unhandled";
    const Result<std::uint64_t> left = app.trash.Count();
    ASSERT_TRUE(left.ok()) << left.reason();
    EXPECT_EQ(left.value(), 1u);
}

TEST(EventLoop, IgnoredTerminationRequestKeepsTheLoopRunningUntilQuit) {
    HeadlessDesktop desk;
    App app(desk.tk, desk.trash_env());
    ASSERT_TRUE(desk.tk.OpenWindow(PreferencesWindow, 0, 0, 320, 510, "Preferences", 68));
    // The count picks the event to feed: the first idle sends the request that the open
    // preferences window refuses, the second sends the quit. Had the request ended the loop, the
    // count would stay at 1.
    int idles = 0;
    desk.tk.SetIdleHandler([&](HeadlessToolkit& tk) {
        ++idles;
        if (idles == 1) {
            tk.RequestTermination();
        } else {
            // The status menu comes later; post what choosing its Quit item posts.
            tk.PostEvent(kind::kMenu, kNone, MenuQuit);
        }
    });
    RunEventLoop(app);
    EXPECT_EQ(idles, 2);
    // The first event is the refused request, the second the menu's Quit that ended the loop.
    ASSERT_EQ(desk.tk.handed_out_events().size(), 2u);
    EXPECT_EQ(desk.tk.handed_out_events()[1].object, MenuQuit);
}

}  // namespace
}  // namespace kelvary
