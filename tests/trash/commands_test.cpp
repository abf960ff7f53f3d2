#include "trash/commands.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "app/loop.h"
#include "base/ending.h"
#include "core/ids.h"
#include "support/dispatch_queued.h"
#include "support/mount_namespace.h"
#include "support/private_trash.h"
#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary {
namespace {

using headless::BoxKind;

constexpr std::int64_t kMinute = 60000;

// An application on the headless desktop, in a private home with a real home trash.
struct TrashDesk {
    TrashDesk() : tk(home.paths()), app(tk, testing::PrivateTrashEnvironment(home)) {
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
        EXPECT_TRUE(tk.OpenWindow(EventHostWindow, 0, 0, 0, 0, "", window_flag::kInvisible));
    }

    // Puts n new files into the Trash.
    void Trash(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string path = home.Write("f" + std::to_string(serial++), "x");
            ASSERT_TRUE(app.trash.Put(path).ok());
        }
    }

    // files/ replaced by a plain file: nothing of the home trash can be counted or removed.
    // Returns its path.
    std::string BreakHomeTrash() {
        const std::string files = app.trash.environment().HomeTrashPath() + "/files";
        std::filesystem::remove_all(files);
        std::ofstream(files) << "not a folder";
        return files;
    }

    std::uint64_t Items() {
        auto count = app.trash.Count();
        EXPECT_TRUE(count.ok()) << count.reason();
        return count.ok() ? count.value() : 0;
    }

    // Hands every queued event to the loop's dispatch, as the loop would.
    void DispatchQueued() { testing::DispatchQueuedEvents(tk, app); }

    testing::TempHome home;
    HeadlessToolkit tk;
    App app;
    int serial = 0;
};

TEST(EmptyTrash, EveryEntryPointEmptiesWithoutAQuestionWhenConfirmationIsOff) {
    const std::vector<Event> entry_points = {
        {kind::kMenu, kNone, MenuEmptyTrash, kNone, 0, {}},
        {kind::kMenu, kNone, PopupEmpty, kNone, 0, {}},
        {EventHotkeyEmpty, kNone, kNone, kNone, 0, {}},
    };
    for (const Event& event : entry_points) {
        TrashDesk desk;
        desk.Trash(2);
        EXPECT_EQ(DispatchEvent(desk.app, event), Dispatch::kHandled);
        EXPECT_TRUE(desk.tk.FinishBackgroundWork());
        EXPECT_EQ(desk.Items(), 0u) << "kind " << event.kind << " object " << event.object;
        EXPECT_TRUE(desk.tk.boxes().empty());
    }
}

TEST(EmptyTrash, ConfirmationDecidesAndOtherStoredValuesEmptyNothing) {
    struct Case {
        std::uint8_t confirm;
        std::optional<int> answer;  // the box's answer; none: no box may appear
        bool emptied;
        bool dismissed = false;  // sent away with Escape or its close button, not answered
    };
    const Case cases[] = {
        {1, box_result::kYes, true}, {1, box_result::kNo, false}, {1, box_result::kNo, false, true},
        {2, std::nullopt, false},    {255, std::nullopt, false},
    };
    for (const Case& c : cases) {
        TrashDesk desk;
        desk.Trash(3);
        desk.app.state.ConfirmEmpty = c.confirm;
        if (c.dismissed) {
            desk.tk.DismissBox(headless::BoxKind::kMessageBox);
        } else if (c.answer) {
            desk.tk.AnswerMessageBox(*c.answer);
        }

        EXPECT_EQ(EmptyTrashCommand(desk.app), c.emptied);
        EXPECT_EQ(desk.tk.FinishBackgroundWork(), c.emptied);

        EXPECT_EQ(desk.Items(), c.emptied ? 0u : 3u)
            << "ConfirmEmpty " << int{c.confirm} << (c.dismissed ? ", dismissed" : "");
        ASSERT_EQ(desk.tk.boxes().size(), c.answer ? 1u : 0u);
        if (c.answer) {
            const auto& box = desk.tk.boxes()[0];
            EXPECT_EQ(box.title, "Empty the Trash?");
            EXPECT_EQ(box.text,
                      "You are about to empty your Trash. This operation cannot be undone."
                      "\n\rDo you want to Continue?");
            EXPECT_EQ(box.flags, 17);
            EXPECT_EQ(box.icon, headless::BoxIcon::kCaution);
            EXPECT_EQ(box.buttons, (std::vector<std::string>{"Yes", "No"}));
            EXPECT_EQ(box.default_button, 0);
            EXPECT_GE(desk.tk.front_requests(), 1) << "the question comes to the front";
        }
    }
}

// SIGTERM while "Empty the Trash?" is up closes it unanswered: even a Yes the user was about to
// give counts for nothing, and the loop quits next.
TEST(EmptyTrash, SystemTerminationDuringTheQuestionEmptiesNothing) {
    TrashDesk desk;
    desk.Trash(3);
    desk.app.state.ConfirmEmpty = 1;
    desk.tk.AnswerMessageBox(box_result::kYes,
                             [](HeadlessToolkit& tk) { tk.SimulateTermination(); });

    EXPECT_EQ(DispatchEvent(desk.app, MakeEvent(kind::kMenu, kNone, MenuEmptyTrash)),
              Dispatch::kHandled);

    EXPECT_EQ(desk.Items(), 3u);
    ASSERT_EQ(desk.tk.boxes().size(), 1u) << "no failure report follows";
    EXPECT_TRUE(desk.tk.boxes()[0].unanswered);
    const std::optional<Event> next = desk.tk.WaitForEvent();
    ASSERT_TRUE(next);
    EXPECT_EQ(DispatchEvent(desk.app, *next), Dispatch::kQuit);
}

// Every way the application empties the Trash: the menu, the can's menu, the hot key, the
// automatic tick.
const Event kEmptyEntryPoints[] = {
    {kind::kMenu, kNone, MenuEmptyTrash, kNone, 0, {}},
    {kind::kMenu, kNone, PopupEmpty, kNone, 0, {}},
    {EventHotkeyEmpty, kNone, kNone, kNone, 0, {}},
    {kind::kTimer, EventHostWindow, 1, kNone, 0, {}},
};

// A volume of the machine with an item in the user's trash on it, in both forms a volume's
// trash takes. Returns its mount table line.
std::string MakeCanaryVolume(const std::string& where) {
    namespace fs = std::filesystem;
    const std::string uid = std::to_string(geteuid());
    for (const std::string& trash : {where + "/.Trash-" + uid, where + "/.Trash/" + uid}) {
        fs::create_directories(trash + "/files");
        fs::create_directories(trash + "/info");
        std::ofstream(trash + "/files/canary") << "still here";
        std::ofstream(trash + "/info/canary.trashinfo")
            << "[Trash Info]\nPath=canary\nDeletionDate=2026-01-01T00:00:00\n";
    }
    chmod((where + "/.Trash").c_str(), 01777);
    struct stat st {};
    stat(where.c_str(), &st);
    return "200 1 " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) +
           " / " + testing::EscapeMountField(where) + " rw - tmpfs kelvary-test rw\n";
}

std::string CanaryState(const std::string& where) {
    const std::string uid = std::to_string(geteuid());
    std::string state;
    for (const std::string& trash : {where + "/.Trash-" + uid, where + "/.Trash/" + uid}) {
        state += access((trash + "/files/canary").c_str(), F_OK) == 0 ? "+" : "-";
        state += access((trash + "/info/canary.trashinfo").c_str(), F_OK) == 0 ? "+" : "-";
    }
    return state;
}

TEST(EmptyTrash, NeverTouchesTheVolumesOfTheMachineThatRunsTheTests) {
    const testing::NamespaceRun run = testing::RunInMountNamespace([] {
        TrashDesk desk;
        const std::string volume = desk.home.path() + "volume";
        std::filesystem::create_directory(volume);
        if (std::string failed = testing::MountTmpfs(volume); !failed.empty()) return failed;
        const std::string table_line = MakeCanaryVolume(volume);

        std::string seen;
        for (const Event& event : kEmptyEntryPoints) {
            desk.Trash(1);
            (void)DispatchEvent(desk.app, event);
            (void)desk.tk.FinishBackgroundWork();
            seen += std::to_string(desk.Items()) + CanaryState(volume) + " ";
        }
        // The same volume seen through a mount table that names it: the canary was within
        // reach of an engine that looks at the machine's volumes.
        trash::TrashEnvironment seeing = desk.app.trash.environment();
        seeing.mountinfo = desk.home.Write("volume-table", table_line);
        (void)trash::TrashEngine(seeing).Empty();
        seen += "control " + CanaryState(volume);
        umount2(volume.c_str(), MNT_DETACH);
        return seen;
    });
    if (run.isolated) {
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.text, "0++++ 0++++ 0++++ 0++++ control ----");
        return;
    }
    std::cout << "no private mount namespace here (" << run.why_not << "): the volume part is "
              << "left out; the application's Trash is still checked to be the home's alone\n";
    TrashDesk desk;
    EXPECT_EQ(desk.app.trash.environment().mountinfo.rfind(desk.home.path(), 0), 0u);
    for (const Event& event : kEmptyEntryPoints) {
        desk.Trash(1);
        (void)DispatchEvent(desk.app, event);
        (void)desk.tk.FinishBackgroundWork();
        EXPECT_EQ(desk.Items(), 0u) << "kind " << event.kind << " object " << event.object;
    }
}

// What an empty left behind, as each entry point tells it: the box the user sees, or the line
// on standard error for the automatic one.
std::string ReportOf(TrashDesk& desk, const Event& event) {
    const std::size_t boxes_before = desk.tk.boxes().size();
    if (event.kind != kind::kTimer) desk.tk.AnswerMessageBox(box_result::kOk);
    ::testing::internal::CaptureStderr();
    (void)DispatchEvent(desk.app, event);
    (void)desk.tk.FinishBackgroundWork();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    std::string report;
    for (std::size_t i = boxes_before; i < desk.tk.boxes().size(); ++i) {
        const auto& box = desk.tk.boxes()[i];
        report += "box " + std::to_string(box.flags) + " " + box.title + " | " + box.text + "\n";
    }
    if (!logged.empty()) report += "stderr | " + logged;
    return report;
}

TEST(EmptyTrash, WhatStaysIsToldToWhoeverAskedAndOnlyLoggedForTheClock) {
    // A folder of the Trash with a filesystem mounted on it: the engine never removes a mount
    // point, so it stays whoever asks.
    const testing::NamespaceRun run = testing::RunInMountNamespace([] {
        TrashDesk desk;
        const std::string folder = desk.home.path() + "held";
        std::filesystem::create_directory(folder);
        if (!desk.app.trash.Put(folder).ok()) return std::string("cannot trash the folder");
        const std::string held = desk.app.trash.environment().HomeTrashPath() + "/files/held";
        if (std::string failed = testing::MountTmpfs(held); !failed.empty()) return failed;
        std::string seen;
        for (const Event& event : kEmptyEntryPoints) {
            desk.Trash(2);
            seen += ReportOf(desk, event);
            seen += "left " + std::to_string(desk.Items()) + "\n";
        }
        desk.Trash(1);
        desk.app.state.ConfirmEmpty = 1;
        desk.tk.AnswerMessageBox(box_result::kNo);
        seen += "declined: " + ReportOf(desk, kEmptyEntryPoints[0]) + "\n";
        umount2(held.c_str(), MNT_DETACH);
        return seen;
    });
    if (!run.isolated) {
        // Without a namespace nothing can be held in one's own trash; what is left to check is
        // that an empty that leaves nothing says nothing.
        std::cout << "no private mount namespace here (" << run.why_not << "): checking only that "
                  << "a complete empty says nothing\n";
        TrashDesk desk;
        for (const Event& event : kEmptyEntryPoints) {
            desk.Trash(1);
            EXPECT_EQ(ReportOf(desk, event), "") << "kind " << event.kind;
        }
        return;
    }
    ASSERT_EQ(run.exit_code, 0) << run.text;
    // The engine's reason names the folder that stayed.
    const std::size_t reason_at = run.text.find("\n\n");
    ASSERT_NE(reason_at, std::string::npos) << run.text;
    const std::string reason =
        run.text.substr(reason_at + 2, run.text.find('\n', reason_at + 2) - reason_at - 2);
    EXPECT_NE(reason.find("/Trash/files/held"), std::string::npos) << reason;
    const std::string box =
        "box 8 Error! | Kelvary could not empty the Trash completely. 1 item is "
        "still in the Trash.\n\n" +
        reason + "\nleft 1\n";
    EXPECT_EQ(run.text,
              box + box + box +
                  "stderr | kelvary: the automatic empty could not empty the Trash "
                  "completely. 1 item is still in the Trash. " +
                  reason +
                  "\nleft 1\n"
                  "declined: box 17 Empty the Trash? | You are about to empty your Trash. "
                  "This operation cannot be undone.\n\rDo you want to Continue?\n\n");
}

TEST(EmptyTrash, AnUnusableHomeTrashIsToldWithoutACount) {
    TrashDesk desk;
    desk.Trash(1);
    const std::string files = desk.BreakHomeTrash();
    const std::string report = ReportOf(desk, kEmptyEntryPoints[0]);
    EXPECT_EQ(report.rfind("box 8 Error! | Kelvary could not empty the Trash completely.\n\n", 0),
              0u)
        << report;
    EXPECT_NE(report.find(files), std::string::npos) << report;
}

TEST(EmptyTrash, ATestWhoseEngineWouldReadTheMachinesMountTableStops) {
    testing::TempHome home;
    const trash::TrashEngine machine(SystemTrashEnvironment(home.paths()));
    EXPECT_DEATH((void)machine.Empty(), "about to read the machine's mount table");
    EXPECT_DEATH((void)machine.Count(), "about to read the machine's mount table");
}

TEST(EmptyTrash, QuestionSpeaksTheUsersLanguage) {
    TrashDesk desk;
    desk.tk.SetPreferredLanguage("fr_FR.UTF-8");
    desk.app.state.ConfirmEmpty = 1;
    desk.tk.AnswerMessageBox(box_result::kNo);
    EmptyTrashCommand(desk.app);
    ASSERT_EQ(desk.tk.boxes().size(), 1u);
    EXPECT_EQ(desk.tk.boxes()[0].buttons, (std::vector<std::string>{"Oui", "Non"}));
}

// ---- The empty runs in the background ---------------------------------------------------------

// Every entry point returns while the empty runs; asked again meanwhile, none asks a question or
// starts a second empty; the end comes on the loop's thread, once.
TEST(EmptyInBackground, ASecondAskMeanwhileStartsNothingAndTheEndComesOnce) {
    for (const Event& event : kEmptyEntryPoints) {
        SCOPED_TRACE("kind " + std::to_string(event.kind) + " object " +
                     std::to_string(event.object));
        TrashDesk desk;
        desk.Trash(3);
        desk.app.state.ConfirmEmpty = 1;  // the tick never asks
        if (event.kind != kind::kTimer) desk.tk.AnswerMessageBox(box_result::kYes);
        EXPECT_EQ(DispatchEvent(desk.app, event), Dispatch::kHandled);
        EXPECT_TRUE(desk.app.state.EmptyUnderWay);
        EXPECT_TRUE(desk.tk.BackgroundWorkPending());
        const std::size_t boxes = desk.tk.boxes().size();

        for (const Event& again : kEmptyEntryPoints) {
            EXPECT_EQ(DispatchEvent(desk.app, again), Dispatch::kHandled);
        }
        EXPECT_EQ(desk.tk.boxes().size(), boxes) << "no question while an empty runs";
        EXPECT_EQ(desk.tk.background_works(), 1);

        EXPECT_TRUE(desk.tk.FinishBackgroundWork());
        EXPECT_FALSE(desk.app.state.EmptyUnderWay);
        EXPECT_EQ(desk.Items(), 0u);
        EXPECT_FALSE(desk.tk.FinishBackgroundWork()) << "one empty, not two";
        desk.Trash(1);
        if (event.kind != kind::kTimer) desk.tk.AnswerMessageBox(box_result::kYes);
        (void)DispatchEvent(desk.app, event);
        EXPECT_EQ(desk.tk.background_works(), 2) << "once it ended, the next ask empties again";
        EXPECT_TRUE(desk.tk.FinishBackgroundWork());
    }
}

// The box that tells what stayed is not shown while the empty runs, but when it ends; a wait of
// the loop on an empty queue is what brings that end.
TEST(EmptyInBackground, TheReportComesWhenTheEmptyEnds) {
    TrashDesk desk;
    desk.Trash(1);
    const std::string files = desk.BreakHomeTrash();
    desk.tk.AnswerMessageBox(box_result::kOk);

    EXPECT_EQ(DispatchEvent(desk.app, MakeEvent(kind::kMenu, kNone, MenuEmptyTrash)),
              Dispatch::kHandled);
    EXPECT_TRUE(desk.tk.boxes().empty());

    (void)desk.tk.WaitForEvent();
    ASSERT_EQ(desk.tk.boxes().size(), 1u);
    EXPECT_EQ(desk.tk.boxes()[0].title, "Error!");
    EXPECT_FALSE(desk.app.state.EmptyUnderWay);
}

// SIGTERM while a big Trash is emptied: the program ends without the report, and whatever the
// empty had reached, every item left still has its record and no record is left without one.
TEST(EmptyInBackground, SystemTerminationMidWayEndsTheProgramLosingNothing) {
    namespace fs = std::filesystem;
    TrashDesk desk;
    const std::string trash = desk.app.trash.environment().HomeTrashPath();
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    constexpr int kItems = 4000;
    for (int i = 0; i < kItems; ++i) {
        const std::string name = "item" + std::to_string(i);
        std::ofstream(trash + "/files/" + name) << "x";
        std::ofstream(trash + "/info/" + name + ".trashinfo")
            << "[Trash Info]\nPath=/tmp/" << name << "\nDeletionDate=2026-01-01T00:00:00\n";
    }

    ASSERT_TRUE(EmptyTrashCommand(desk.app));
    NoteEndingRequested();  // what the signal handler does
    desk.tk.SimulateTermination();
    const std::optional<Event> next = desk.tk.WaitForEvent();
    ASSERT_TRUE(next);
    EXPECT_EQ(DispatchEvent(desk.app, *next), Dispatch::kQuit);
    desk.tk.EndProgram();  // returns once the item under way is done
    ForgetEndingRequest();

    EXPECT_TRUE(desk.tk.boxes().empty());
    EXPECT_FALSE(desk.tk.BackgroundWorkPending());
    std::set<std::string> items;
    for (const auto& entry : fs::directory_iterator(trash + "/files")) {
        items.insert(entry.path().filename().string());
    }
    std::set<std::string> records;
    for (const auto& entry : fs::directory_iterator(trash + "/info")) {
        const std::string name = entry.path().filename().string();
        records.insert(name.substr(0, name.size() - std::string(".trashinfo").size()));
    }
    EXPECT_EQ(items, records);
    std::cout << items.size() << " of " << kItems << " items were left when the program ended\n";
}

TEST(InspectTrash, EveryEntryPointOpensTheTrashInTheFileManager) {
    for (int object : {MenuInspectTrash, PopupInspect}) {
        TrashDesk desk;
        EXPECT_EQ(DispatchEvent(desk.app, {kind::kMenu, kNone, object, kNone, 0, {}}),
                  Dispatch::kHandled);
        ASSERT_EQ(desk.tk.programs().size(), 1u);
        EXPECT_TRUE(desk.tk.programs()[0].detached);
        EXPECT_EQ(desk.tk.programs()[0].program, "gio");
        EXPECT_EQ(desk.tk.programs()[0].args, (std::vector<std::string>{"open", "trash:///"}));
    }
    TrashDesk desk;
    EXPECT_EQ(DispatchEvent(desk.app, {EventHotkeyInspect, kNone, kNone, kNone, 0, {}}),
              Dispatch::kHandled);
    EXPECT_EQ(desk.tk.programs().size(), 1u);
}

TEST(AutoEmpty, EmptiesOnTheClockWhateverHappensBetween) {
    TrashDesk desk;
    desk.app.state.RefreshInterval = 30;
    desk.app.state.ConfirmEmpty = 1;  // never asked on a tick
    AddAutoEmptyTimer(desk.app);      // "10:00"

    desk.tk.AdvanceClock(20 * kMinute);  // 10:20: emptied by hand
    desk.Trash(1);
    desk.app.state.ConfirmEmpty = 0;
    EmptyTrashCommand(desk.app);
    EXPECT_TRUE(desk.tk.FinishBackgroundWork());
    desk.app.state.ConfirmEmpty = 1;
    desk.Trash(2);

    desk.tk.AdvanceClock(10 * kMinute - 1);  // 10:29:59.999
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 2u);
    desk.tk.AdvanceClock(1);  // 10:30
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 0u) << "a manual empty does not postpone the automatic one";

    desk.Trash(1);
    desk.tk.AdvanceClock(30 * kMinute);  // 11:00
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 0u);
    EXPECT_TRUE(desk.tk.boxes().empty());
}

TEST(AutoEmpty, TicksWhileBusyMergeAndASwitchOffDiscardsAWaitingTick) {
    TrashDesk desk;
    desk.app.state.RefreshInterval = 30;
    AddAutoEmptyTimer(desk.app);
    desk.tk.AdvanceClock(95 * kMinute);  // three ticks while the loop was busy
    EXPECT_EQ(desk.tk.queue().size(), 1u);

    desk.Trash(2);
    RemoveAutoEmptyTimer(desk.app);
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 2u);
    EXPECT_TRUE(desk.tk.ActiveTimers().empty());
}

TEST(AutoEmpty, RestartCountsAFullNewPeriodFromNow) {
    TrashDesk desk;
    desk.app.state.RefreshInterval = 60;
    AddAutoEmptyTimer(desk.app);
    desk.tk.AdvanceClock(50 * kMinute);
    desk.app.state.RefreshInterval = 30;
    RestartAutoEmptyTimer(desk.app);
    desk.Trash(1);
    desk.tk.AdvanceClock(29 * kMinute);
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 1u);
    desk.tk.AdvanceClock(1 * kMinute);
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 0u);
}

TEST(AutoEmpty, IntervalOfZeroOrLessGivesNoTimer) {
    for (std::int64_t minutes : {0, -5}) {
        TrashDesk desk;
        desk.app.state.RefreshInterval = minutes;
        AddAutoEmptyTimer(desk.app);
        EXPECT_TRUE(desk.tk.ActiveTimers().empty()) << minutes;
    }
    TrashDesk desk;
    desk.app.state.RefreshInterval = std::int64_t{1} << 60;  // edited beyond any clock
    AddAutoEmptyTimer(desk.app);
    EXPECT_EQ(desk.tk.ActiveTimers().size(), 1u);
}

TEST(AutoEmpty, OnlyTimerOneEmpties) {
    TrashDesk desk;
    desk.Trash(1);
    EXPECT_EQ(DispatchEvent(desk.app, {kind::kTimer, EventHostWindow, 2, kNone, 0, {}}),
              Dispatch::kDropped);
    EXPECT_EQ(desk.Items(), 1u);
    EXPECT_EQ(DispatchEvent(desk.app, {kind::kTimer, EventHostWindow, 1, kNone, 0, {}}),
              Dispatch::kHandled);
    EXPECT_TRUE(desk.tk.FinishBackgroundWork());
    EXPECT_EQ(desk.Items(), 0u);
}

}  // namespace
}  // namespace kelvary
