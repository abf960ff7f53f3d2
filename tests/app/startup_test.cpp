/*
 * Runs start-up, event loop and shut-down on a headless Toolkit with a private home, and checks
 * the boxes shown, the preferences file and the Toolkit's journal. Tests of the program's whole
 * life call RunKelvary, which returns only when the program has ended, so the answers to boxes and
 * the idle handler are set beforehand. Tests that look at the state in between build an App and
 * call Startup, and where needed Shutdown, themselves. The preferences file is the link between
 * steps: a DefaultsStore fills it before the start, and its content is read back afterwards.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/headless_app.h"
#include "app/loop.h"
#include "core/ids.h"
#include "menubar/status_area_check.h"
#include "menubar/status_menu.h"
#include "settings/keys.h"
#include "toolkit/files.h"

namespace kelvary {
namespace {

using headless::BoxIcon;
using headless::BoxKind;
using headless::JournalKind;
using testing::HeadlessDesktop;

// Compared character by character with the alert's text, so the line feed followed by a carriage
// return after the colon counts too.
constexpr char kWelcomeText[] =
    "To ensure that Kelvary functions correctly, your desktop may need:\n\r'A system tray (on "
    "GNOME: "
    "the AppIndicator extension)'\n'An X11 session for the global shortcuts'\n";

// Posts what choosing Quit in the status menu posts, as soon as the loop has nothing left to
// handle. A test that calls RunKelvary and reaches the loop needs this or a handler of its own,
// because the loop goes on waiting until an event ends it.
void QuitWhenIdle(HeadlessToolkit& tk) {
    tk.SetIdleHandler([](HeadlessToolkit& t) { t.PostEvent(kind::kMenu, kNone, MenuQuit); });
}

// The file the program itself uses in this home, so a DefaultsStore opened on it prepares what
// Startup will read, or shows what the program has written.
std::string PreferencesPath(const HeadlessDesktop& desk) {
    return desk.home.path() + kPreferencesFile;
}

TEST(Startup, FirstRunStoresTheDefaultsAndWelcomes) {
    HeadlessDesktop desk;
    // Button 0 is OK, the alert's only button. With the box left unticked, NoWelcome must still be
    // 0 in the file below.
    desk.tk.AnswerAlert(0, /*suppressed=*/false);
    QuitWhenIdle(desk.tk);

    EXPECT_EQ(RunKelvary(desk.tk, desk.trash_env()), kExitOk);

    // A store opened after the program has ended reads the file, so these are the values really
    // written and not ones held in memory.
    DefaultsStore stored(PreferencesPath(desk));
    EXPECT_EQ(stored.IntegerForKey(key::RefreshInterval), 60);
    EXPECT_EQ(stored.IntegerForKey(key::DeskTrashIconSize), 1);
    EXPECT_EQ(stored.IntegerForKey(key::WindowX), 640);
    EXPECT_EQ(stored.IntegerForKey(key::WindowY), 640);
    EXPECT_EQ(stored.IntegerForKey(key::ShowTrashOnDesk), 0);
    EXPECT_EQ(stored.IntegerForKey(key::NoWelcome), 0);
    EXPECT_EQ(stored.StringForKey(key::ShortKey1), "");

    ASSERT_EQ(desk.tk.boxes().size(), 1u);
    const auto& box = desk.tk.boxes()[0];
    EXPECT_EQ(box.kind, BoxKind::kAlert);
    EXPECT_EQ(box.title, "Welcome to Kelvary!");
    EXPECT_EQ(box.text, kWelcomeText);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(box.suppression_label, "Don't show this annoying message again");
    EXPECT_GE(desk.tk.front_requests(), 1);

    EXPECT_TRUE(desk.tk.accessory());
    EXPECT_TRUE(desk.tk.hotkeys().handler_installed());
    // ShowTrashOnDesk is 0 in the defaults, so a first run opens no can on the desktop.
    EXPECT_FALSE(desk.tk.WindowExists(DesktopTrashWindow));
    EXPECT_TRUE(desk.tk.program_ended());
}

// Closed with OK, or sent away with Escape or its close button: the ticked box counts.
TEST(Startup, TickedWelcomeIsStoredAtOnceAndNotShownAgain) {
    for (const bool dismissed : {false, true}) {
        SCOPED_TRACE(dismissed ? "dismissed" : "OK");
        HeadlessDesktop desk;
        if (dismissed) {
            desk.tk.DismissBox(headless::BoxKind::kAlert, /*suppressed=*/true);
        } else {
            desk.tk.AnswerAlert(0, /*suppressed=*/true);
        }
        // Neither an unticked box (0) nor a ticked one (1) gives -1, so an idle handler that never
        // ran would show up as well.
        std::int64_t stored_while_running = -1;
        desk.tk.SetIdleHandler([&](HeadlessToolkit& tk) {
            // A separate store reads the file while the program still runs: the tick has to be on
            // disk by now, not only after the shut-down.
            stored_while_running =
                DefaultsStore(PreferencesPath(desk)).IntegerForKey(key::NoWelcome);
            tk.PostEvent(kind::kMenu, kNone, MenuQuit);
        });
        EXPECT_EQ(RunKelvary(desk.tk, desk.trash_env()), kExitOk);
        EXPECT_EQ(stored_while_running, 1);

        // A second Toolkit on the same home plays the next run of the program. It is made by hand,
        // so it needs its own failure handler, and it gets no scripted answer because no alert may
        // open.
        HeadlessToolkit second(desk.home.paths());
        second.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
        QuitWhenIdle(second);
        EXPECT_EQ(RunKelvary(second, desk.trash_env()), kExitOk);
        EXPECT_TRUE(second.boxes().empty());
    }
}

TEST(Startup, UntickedWelcomeStoresNothingOfItsOwn) {
    HeadlessDesktop desk;
    {
        // A file that exists makes this a later run, which writes no defaults, so a change in the
        // file could only come from the alert. NoWelcome is left out of it and reads 0, which is
        // why the alert opens.
        DefaultsStore store(PreferencesPath(desk));
        store.SetInteger(key::RefreshInterval, 30);
        ASSERT_TRUE(store.Synchronize().ok());
    }
    const std::string before = desk.home.Read(kPreferencesFile);
    desk.tk.AnswerAlert(0, /*suppressed=*/false);
    QuitWhenIdle(desk.tk);
    EXPECT_EQ(RunKelvary(desk.tk, desk.trash_env()), kExitOk);
    EXPECT_EQ(desk.tk.boxes().size(), 1u);
    // The whole file is compared: an unticked box does not even store NoWelcome as 0.
    EXPECT_EQ(desk.home.Read(kPreferencesFile), before);
}

// The system ends the program while the welcome alert is up, or before it opened: the alert
// closes unanswered, a ticked check box counts for nothing, and the normal shut-down follows.
TEST(Startup, SystemTerminationClosesTheWelcomeUnansweredAndStoresNothing) {
    for (const bool during_alert : {true, false}) {
        HeadlessDesktop desk;
        {
            // As in the test before, the file exists and lacks NoWelcome: the welcome is due, and
            // any write by the program would change the text read below.
            DefaultsStore store(PreferencesPath(desk));
            store.SetInteger(key::RefreshInterval, 30);
            ASSERT_TRUE(store.Synchronize().ok());
        }
        const std::string before = desk.home.Read(kPreferencesFile);
        if (during_alert) {
            desk.tk.AnswerAlert(0, /*suppressed=*/true,
                                [](HeadlessToolkit& tk) { tk.SimulateTermination(); });
        } else {
            // No answer is scripted here, yet one box is expected below: the alert still opens,
            // and closes by itself because the termination is already waiting.
            desk.tk.SimulateTermination();
        }
        // Closing the alert must not use up the termination. The loop has to find kTerminate as
        // its first event; if it got as far as idling, the signal would have been lost.
        desk.tk.SetIdleHandler([](HeadlessToolkit&) { FAIL() << "the loop waited after SIGTERM"; });

        EXPECT_EQ(RunKelvary(desk.tk, desk.trash_env()), kExitOk);

        const char* when = during_alert ? "during the alert" : "before it";
        ASSERT_EQ(desk.tk.boxes().size(), 1u) << when;
        EXPECT_TRUE(desk.tk.boxes()[0].unanswered) << when;
        EXPECT_FALSE(desk.tk.boxes()[0].suppressed) << when;
        EXPECT_EQ(desk.home.Read(kPreferencesFile), before) << when;
        ASSERT_EQ(desk.tk.handed_out_events().size(), 1u) << when;
        EXPECT_EQ(desk.tk.handed_out_events()[0].kind, kind::kTerminate) << when;
        EXPECT_FALSE(desk.tk.status_item_menu().has_value()) << when;
        EXPECT_TRUE(desk.tk.program_ended()) << when;
    }
}

TEST(Startup, FileLackingKeysGivesZerosNotDefaults) {
    HeadlessDesktop desk;
    {
        DefaultsStore store(PreferencesPath(desk));
        // The only key in the file. It keeps the welcome away, and it makes the file exist, so
        // that this start counts as a later run.
        store.SetInteger(key::NoWelcome, 1);
        ASSERT_TRUE(store.Synchronize().ok());
    }
    const std::string before = desk.home.Read(kPreferencesFile);

    App app(desk.tk, desk.trash_env());
    ASSERT_EQ(Startup(app), StartupOutcome::kReady);
    // A first run would give 60 for the interval, 1 for the icon size and 640 for both
    // coordinates. Once the file exists, a missing key reads as 0 and no default takes its place.
    EXPECT_EQ(app.state.RefreshInterval, 0);
    EXPECT_EQ(app.state.DeskTrashIconSize, 0);
    EXPECT_EQ(app.state.WindowX, 0);
    EXPECT_EQ(app.state.WindowY, 0);
    EXPECT_EQ(app.state.NoWelcome, 1);
    EXPECT_TRUE(desk.tk.boxes().empty());
    EXPECT_EQ(desk.home.Read(kPreferencesFile), before) << "a later run writes no defaults";
}

TEST(Startup, AShownCanWithItsMenuComesUpAtItsPlaceAndQuitFromTheSessionWaits) {
    HeadlessDesktop desk;
    desk.tk.SetScreens({{0, 0, 1920, 1080}});
    {
        DefaultsStore store(PreferencesPath(desk));
        store.SetInteger(key::NoWelcome, 1);
        store.SetInteger(key::ShowTrashOnDesk, 1);
        // With this set, the shown can gets the popup menu that is looked up below.
        store.SetInteger(key::RightMenu, 1);
        store.SetInteger(key::WindowX, 300);
        store.SetInteger(key::WindowY, 200);
        ASSERT_TRUE(store.Synchronize().ok());
    }
    App app(desk.tk, desk.trash_env());
    ASSERT_EQ(Startup(app), StartupOutcome::kReady);
    const auto* can = desk.tk.FindWindow(DesktopTrashWindow);
    ASSERT_NE(can, nullptr);
    EXPECT_TRUE(can->visible);
    // The position is WindowX and WindowY from the file. DeskTrashIconSize is not in the file and
    // reads 0, and 96 × 96 is the window's size in that case.
    EXPECT_EQ((Rect{300, 200, 96, 96}), can->frame);
    ASSERT_TRUE(desk.tk.MenuExists(TrashPopupMenu));
    EXPECT_FALSE(desk.tk.FindMenuItem(PopupEmpty)->enabled) << "the Trash is empty";

    // The session's quit is refused while the can is open; Quit from the menu is not.
    EXPECT_EQ(DispatchEvent(app, MakeEvent(kind::kQuitRequest, kNone)), Dispatch::kDropped);
    EXPECT_EQ(DispatchEvent(app, MakeEvent(kind::kMenu, kNone, MenuQuit)), Dispatch::kQuit);
}

TEST(Startup, DirectoryAtThePreferencesPathIsALaterRunAndSurvives) {
    HeadlessDesktop desk;
    // The folders are made one by one because mkdir makes no missing parents.
    ASSERT_EQ(mkdir((desk.home.path() + "Library").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((desk.home.path() + "Library/Preferences").c_str(), 0700), 0);
    // Something exists at the path, so no defaults are written, but no key can be read from it, so
    // the interval and NoWelcome come out as 0.
    ASSERT_EQ(mkdir(PreferencesPath(desk).c_str(), 0700), 0);

    // The ticked box asks for NoWelcome to be stored. That cannot work here, and it must neither
    // stop the start-up nor replace the directory.
    desk.tk.AnswerAlert(0, /*suppressed=*/true);
    QuitWhenIdle(desk.tk);
    App app(desk.tk, desk.trash_env());
    ASSERT_EQ(Startup(app), StartupOutcome::kReady);
    EXPECT_EQ(app.state.RefreshInterval, 0);
    EXPECT_EQ(desk.tk.boxes().size(), 1u) << "NoWelcome reads 0, so the welcome shows";
    EXPECT_EQ(FileSize(PreferencesPath(desk)), kFileIsDirectory);
}

TEST(Startup, RefusedHotkeyHandlerEndsBeforeAnythingElse) {
    HeadlessDesktop desk;
    desk.tk.hotkeys().SetHandlerRefused(true);
    // The refusal is told in a message box, not in an alert, so it takes its answer from this
    // call.
    desk.tk.AnswerMessageBox(box_result::kOk);

    // No idle handler is set: the program has to end with kExitRefused without entering the loop.
    EXPECT_EQ(RunKelvary(desk.tk, desk.trash_env()), kExitRefused);

    ASSERT_EQ(desk.tk.boxes().size(), 1u);
    const auto& box = desk.tk.boxes()[0];
    EXPECT_EQ(box.kind, BoxKind::kMessageBox);
    EXPECT_EQ(box.title, "Fatal Error!");
    EXPECT_EQ(box.text, "Failed to install keyboard shortcut handler.");
    EXPECT_EQ(box.flags, 0);
    EXPECT_EQ(box.icon, BoxIcon::kNone);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(desk.tk.program_ended());
    // This is a first run, yet the steps that come later have left no trace: the program is no
    // accessory and no defaults were written.
    EXPECT_FALSE(desk.tk.accessory());
    EXPECT_FALSE(desk.home.Exists(kPreferencesFile));
    // The last journal entry is the end of the program, so nothing is done after it.
    EXPECT_EQ(desk.tk.journal().back().kind, JournalKind::kEndProgram);
}

TEST(Startup, QtBelow64EndsBeforeAnythingElse) {
    // 6.3.9 falls short by its minor number, whatever its last number. 5.15.8 has a minor number
    // above 4, so a check of the minor number alone would let it pass; the major number has to
    // decide first.
    for (const SystemVersion old : {SystemVersion{6, 3, 9}, SystemVersion{5, 15, 8}}) {
        SCOPED_TRACE(std::to_string(old.major) + "." + std::to_string(old.minor));
        HeadlessDesktop desk;
        desk.tk.SetSystemVersion(old);
        desk.tk.AnswerMessageBox(box_result::kOk);

        EXPECT_EQ(RunKelvary(desk.tk, desk.trash_env()), kExitRefused);

        ASSERT_EQ(desk.tk.boxes().size(), 1u);
        const auto& box = desk.tk.boxes()[0];
        EXPECT_EQ(box.title, "Error!");
        EXPECT_EQ(box.text,
                  "Sorry, this program is intended for use on a Linux desktop with Qt 6.4 or later."
                  "\n\nThis app will now quit.");
        EXPECT_EQ(box.flags, box_flag::kStopIcon);
        EXPECT_EQ(box.icon, BoxIcon::kStop);
        EXPECT_TRUE(desk.tk.program_ended());
        EXPECT_FALSE(desk.tk.accessory());
        EXPECT_FALSE(desk.home.Exists(kPreferencesFile));
    }
}

TEST(Startup, SetsTheRunTimeValues) {
    HeadlessDesktop desk;
    desk.tk.AnswerAlert(0);
    App app(desk.tk, desk.trash_env());
    ASSERT_EQ(Startup(app), StartupOutcome::kReady);
    // LatestVersion has a value before any check for updates. A version file that names this same
    // version is answered with EventUpToDate, not announced.
    EXPECT_EQ(app.state.LatestVersion, "1.06");
    EXPECT_EQ(app.state.ReleaseNotes, "");
    EXPECT_TRUE(app.state.HotkeysReady);
    // The folder is found from the place of the program file, so it moves along with the
    // installation. The ".." stays in the path and is not resolved.
    EXPECT_EQ(app.state.ResourceFolder, FolderPart(desk.tk.paths().program) + "../share/kelvary/");
}

TEST(Startup, SleepAndWakeArriveAsProgramEvents) {
    HeadlessDesktop desk;
    EXPECT_FALSE(desk.tk.SimulateSleep()) << "nobody observes before start-up";
    desk.tk.AnswerAlert(0);
    App app(desk.tk, desk.trash_env());
    ASSERT_EQ(Startup(app), StartupOutcome::kReady);

    ASSERT_TRUE(desk.tk.SimulateSleep());
    ASSERT_TRUE(desk.tk.SimulateWake());
    // The observers only queue their events. No loop runs in this test to take them out, so both
    // are still there, in the order they happened.
    ASSERT_EQ(desk.tk.queue().size(), 2u);
    EXPECT_EQ(desk.tk.queue().events()[0].kind, EventWillSleep);
    EXPECT_EQ(desk.tk.queue().events()[1].kind, EventDidWake);
}

// Where the appearance observer goes in, by the journal: after the hot-key handler, before the
// system check. A refused handler ends without it; a refused system ends with it in place.
TEST(Startup, AppearanceObserverComesAfterTheHotkeyHandlerAndBeforeTheSystemCheck) {
    struct Case {
        const char* name;
        bool handler_refused;
        SystemVersion system;
        std::vector<JournalKind> order;  // the journal's first entries of these kinds, in order
    };
    const std::vector<Case> cases = {
        {"ready",
         false,
         SystemVersion{6, 4, 2},
         {JournalKind::kHotkeys, JournalKind::kObserveAppearance, JournalKind::kBecomeAccessory}},
        {"system too old",
         false,
         SystemVersion{6, 3, 0},
         {JournalKind::kHotkeys, JournalKind::kObserveAppearance, JournalKind::kBox}},
        {"handler refused",
         true,
         SystemVersion{6, 4, 2},
         {JournalKind::kHotkeys, JournalKind::kBox}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessDesktop desk;
        desk.tk.hotkeys().SetHandlerRefused(c.handler_refused);
        desk.tk.SetSystemVersion(c.system);
        // The last kind in a row tells how its start goes on: kBox stands for the message box of a
        // refusal, otherwise the welcome alert opens and needs its answer.
        if (c.order.back() == JournalKind::kBox) {
            desk.tk.AnswerMessageBox(box_result::kOk);
        } else {
            desk.tk.AnswerAlert(0);
        }
        App app(desk.tk, desk.trash_env());
        (void)Startup(app);

        // Collects the first entry of each kind of interest, in journal order. Later repeats are
        // left out, and so is the welcome alert's own kBox in the "ready" row, because that row
        // does not list it.
        std::vector<JournalKind> seen;
        for (const auto& entry : desk.tk.journal()) {
            const bool wanted =
                std::find(c.order.begin(), c.order.end(), entry.kind) != c.order.end();
            // Kept even where the row does not list it. In the "handler refused" row an observer
            // put in all the same would then appear in the result and fail the comparison;
            // filtering by the row alone would hide it.
            const bool observe = entry.kind == JournalKind::kObserveAppearance;
            if ((wanted || observe) &&
                std::find(seen.begin(), seen.end(), entry.kind) == seen.end()) {
                seen.push_back(entry.kind);
            }
        }
        EXPECT_EQ(seen, c.order);
    }
}

// A change of the desktop's appearance is one EventAppearanceChanged, posted only once someone
// observes, only when the answer really changes, and no longer after shut-down.
TEST(Startup, AppearanceChangeArrivesAsOneProgramEvent) {
    // Written out as a number instead of using the program's constant, so that a changed value of
    // the constant fails here.
    constexpr int kAppearanceChanged = 66776;
    HeadlessDesktop desk;
    EXPECT_FALSE(desk.tk.SimulateAppearanceChange(true)) << "nobody observes before start-up";
    EXPECT_TRUE(desk.tk.IsDarkMode());
    EXPECT_TRUE(desk.tk.queue().empty());
    // The unobserved change above did switch the desktop to dark. It is set back so that the
    // switch to dark after the start is a real change again.
    desk.tk.SetDarkMode(false);

    desk.tk.AnswerAlert(0);
    App app(desk.tk, desk.trash_env());
    ASSERT_EQ(Startup(app), StartupOutcome::kReady);
    // Start-up itself queues nothing, so the single event counted below can only come from the
    // change.
    ASSERT_TRUE(desk.tk.queue().empty());

    EXPECT_TRUE(desk.tk.SimulateAppearanceChange(true));
    EXPECT_TRUE(app.tk.IsDarkMode());
    ASSERT_EQ(desk.tk.queue().size(), 1u);
    const Event& changed = desk.tk.queue().events()[0];
    EXPECT_EQ(changed.kind, kAppearanceChanged);
    EXPECT_EQ(changed.window, kNone);
    EXPECT_EQ(changed.object, kNone);

    EXPECT_FALSE(desk.tk.SimulateAppearanceChange(true)) << "still dark: no change";
    EXPECT_EQ(desk.tk.queue().size(), 1u);
    EXPECT_TRUE(desk.tk.SimulateAppearanceChange(false));
    EXPECT_FALSE(app.tk.IsDarkMode());
    // The change back is queued as an event of its own and not merged with the first: two real
    // changes, two events.
    EXPECT_EQ(desk.tk.queue().size(), 2u);

    Shutdown(app);
    EXPECT_FALSE(desk.tk.SimulateAppearanceChange(true));
    // Shutdown has also cleared the two events that were still waiting, and the change after it
    // adds none.
    EXPECT_TRUE(desk.tk.queue().empty());
}

// A day-long auto-empty on a machine that is awake 10 hours and then asleep 16: the interval
// ends during the night, and the Trash is emptied as the machine wakes. Counting only the time
// awake, the empty would wait until the third day.
TEST(EventLoop, ADayLongAutoEmptyThatFellDueDuringSleepEmptiesOnWaking) {
    constexpr std::int64_t kHour = 3600000;
    HeadlessDesktop desk;
    {
        DefaultsStore store(PreferencesPath(desk));
        store.SetInteger(key::NoWelcome, 1);
        store.SetInteger(key::AutoEmptyTrash, 1);
        // The interval is in minutes: 24 * 60 = 1440, one day.
        store.SetInteger(key::RefreshInterval, 24 * 60);
        ASSERT_TRUE(store.Synchronize().ok());
    }
    // RunKelvary makes its own App and does not hand it out, so the test reaches the same private
    // Trash through an engine of its own.
    const trash::TrashEngine trash(desk.trash_env());
    std::vector<std::string> trashed;
    std::uint64_t items_at_bedtime = 0;
    int step = 0;
    // Each idle plays the next step: fill the Trash and let ten hours pass, count and go to sleep
    // for sixteen, then quit.
    desk.tk.SetIdleHandler([&](HeadlessToolkit& tk) {
        switch (step++) {
            case 0:
                for (const char* name : {"notes.txt", "old/draft.odt"}) {
                    Result<std::string> put = trash.Put(desk.home.Write(name, "x"));
                    ASSERT_TRUE(put.ok()) << put.reason();
                    // The place that Put reports is kept, so that the end can check the file
                    // itself is gone and not only that the count is 0.
                    trashed.push_back(put.value());
                }
                tk.AdvanceClock(10 * kHour);
                return;
            case 1:
                // Taken after ten hours awake, before the day is over: both items must still be
                // there, or the Trash was emptied too early.
                items_at_bedtime = trash.Count().value();
                tk.SleepForMinutes(16 * 60);
                return;
            default:
                tk.PostEvent(kind::kMenu, kNone, MenuQuit);
        }
    });
    EXPECT_EQ(RunKelvary(desk.tk, desk.trash_env()), kExitOk);

    EXPECT_EQ(items_at_bedtime, 2u);
    EXPECT_EQ(trash.Count().value(), 0u);
    for (const std::string& item : trashed) EXPECT_EQ(FileSize(item), kFileMissing) << item;
    // The clock counts the 16 hours asleep along with the 10 awake. The empty fell due at hour 24,
    // 14 hours into the sleep, and was done at hour 26.
    EXPECT_EQ(desk.tk.Now(), 26 * kHour);
    // The welcome is switched off in the file, and the timed empty asks no question.
    EXPECT_TRUE(desk.tk.boxes().empty());
}

TEST(WelcomeAlert, StatusMenuCommandsAreLockedOnlyWhileItIsOpen) {
    HeadlessDesktop desk;
    App app(desk.tk, desk.trash_env());
    // Only the status item is built and Startup is not run, so the one alert here is the one
    // opened directly below.
    BuildStatusItem(app);
    std::vector<int> enabled_during;
    desk.tk.AnswerAlert(0, false, [&](HeadlessToolkit& tk) {
        // The ids from MenuTitle to MenuQuit follow one another without a gap, so counting up
        // visits the title line and each command.
        for (int id = MenuTitle; id <= MenuQuit; ++id) {
            if (tk.FindMenuItem(id)->enabled) enabled_during.push_back(id);
        }
        EXPECT_FALSE(tk.ChooseMenuItem(MenuQuit)) << "no command can be chosen during the alert";
    });

    ShowWelcomeAlert(app);

    EXPECT_TRUE(enabled_during.empty());
    EXPECT_FALSE(desk.tk.FindMenuItem(MenuTitle)->enabled) << "the title line stays disabled";
    for (int id = MenuEmptyTrash; id <= MenuQuit; ++id) {
        EXPECT_TRUE(desk.tk.FindMenuItem(id)->enabled) << "item " << id;
    }
}

TEST(EventLoop, EventsQueuedDuringTheWelcomeAreHandledAfterItInOrder) {
    HeadlessDesktop desk;
    // The user asks to quit while the alert is still open; a dropped event comes first.
    desk.tk.AnswerAlert(0, /*suppressed=*/true, [](HeadlessToolkit& tk) {
        tk.PostEvent(kind::kMenu, kNone, AppMenuAbout);
        tk.PostEvent(kind::kMenu, kNone, MenuQuit);
    });
    // Both events are already in the queue when the loop starts, and the second one ends it, so
    // the loop never gets to idle.
    desk.tk.SetIdleHandler([](HeadlessToolkit&) { FAIL() << "the queued quit was not handled"; });

    EXPECT_EQ(RunKelvary(desk.tk, desk.trash_env()), kExitOk);

    // The alert finished its work (storing NoWelcome) before any queued event was handled.
    EXPECT_EQ(DefaultsStore(PreferencesPath(desk)).IntegerForKey(key::NoWelcome), 1);
    std::vector<JournalKind> order;
    for (const auto& entry : desk.tk.journal()) order.push_back(entry.kind);
    // The alert, the two events, then the two steps of the shut-down. Only the end of the journal
    // is compared, because start-up makes entries of its own before the alert.
    const std::vector<JournalKind> tail = {JournalKind::kBox, JournalKind::kEvent,
                                           JournalKind::kEvent, JournalKind::kStatusItem,
                                           JournalKind::kEndProgram};
    ASSERT_GE(order.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), order.end() - tail.size()));
    ASSERT_EQ(desk.tk.handed_out_events().size(), 2u);
    // The About event has no effect, but it is still taken out of the queue first: a dropped event
    // does not let a later one overtake it.
    EXPECT_EQ(desk.tk.handed_out_events()[0].object, AppMenuAbout);
    EXPECT_EQ(desk.tk.handed_out_events()[1].object, MenuQuit);
}

TEST(EventLoop, NothingTicksWhileIdleWithAutoEmptyOff) {
    HeadlessDesktop desk;
    desk.tk.AnswerAlert(0);
    bool checked = false;
    desk.tk.SetIdleHandler([&](HeadlessToolkit& tk) {
        // The one look for a tray a few seconds after start-up is over first.
        if (tk.Now() < kStatusAreaCheckDelayMs) {
            // The clock starts at 0, so this one step brings it to the delay exactly and lets the
            // check run. The next idle no longer enters this branch and looks at the timers.
            tk.AdvanceClock(kStatusAreaCheckDelayMs);
            return;
        }
        // Run-loop timers of every number are among the active timers.
        EXPECT_TRUE(tk.ActiveTimers().empty());
        checked = true;
        tk.PostEvent(kind::kMenu, kNone, MenuQuit);
    });
    EXPECT_EQ(RunKelvary(desk.tk, desk.trash_env()), kExitOk);
    // Without this the test would also pass if the loop ended before the timers were looked at.
    EXPECT_TRUE(checked);
}

TEST(Shutdown, RemovesTheStatusItemFreesItsMenuEndsAndWritesNothing) {
    HeadlessDesktop desk;
    desk.tk.AnswerAlert(0, /*suppressed=*/true);
    App app(desk.tk, desk.trash_env());
    ASSERT_EQ(Startup(app), StartupOutcome::kReady);
    ASSERT_EQ(desk.tk.status_item_menu(), StatusMenu);
    // Read after Startup, so the tick stored by the welcome alert is already in it and only the
    // shut-down could still change the file.
    const std::string before = desk.home.Read(kPreferencesFile);
    app.state.RefreshInterval = 999;  // an unsaved change is not written at shut-down

    Shutdown(app);

    EXPECT_FALSE(desk.tk.status_item_menu().has_value());
    EXPECT_FALSE(desk.tk.MenuExists(StatusMenu));
    EXPECT_TRUE(desk.tk.program_ended());
    EXPECT_EQ(desk.home.Read(kPreferencesFile), before);
}

}  // namespace
}  // namespace kelvary
