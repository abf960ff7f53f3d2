/*
 * Checks that a visible can follows changes made to the Trash by other programs. Each test changes
 * the trash folders behind the can's back, lets time pass in small steps, and then reads the
 * picture, the badge and the number of recount events. Changes are gathered for about a second
 * before one count, and the update must neither bring the can to the front nor take the keyboard.
 * The folders watched follow the can's visibility and the mount table.
 */
#include "desktop/live_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/can_desk.h"
#include "desktop/desktop_trash.h"
#include "support/private_trash.h"

namespace kelvary {
namespace {

using testing::CanDesk;
using testing::PictureColor;

// Time passes in steps of `step` ms, the loop handling what comes after each.
void Pass(CanDesk& desk, std::int64_t ms, std::int64_t step = 50) {
    // Small steps let a handler arm a timer close to the moment its event came, which one long
    // jump would not. A time that is no multiple of the step is rounded up: 120 ms takes three
    // steps of 50.
    for (std::int64_t t = 0; t < ms; t += step) {
        desk.tk.AdvanceClock(step);
        desk.DispatchQueued();
    }
}

// A can shown on an empty Trash, with another window of Kelvary's holding the keyboard, as when
// the user works in the preferences while a file manager deletes files.
struct LiveDesk : CanDesk {
    LiveDesk() {
        LoadIconCatalogue(app);
        RebuildDesktopTrash(app);
        // The events of the opening are handled before the baselines below are taken, so later
        // differences come from the test's own changes.
        DispatchQueued();
        EXPECT_TRUE(tk.OpenWindow(PreferencesWindow, 10, 10, 320, 510, "Preferences", 0));
        tk.MakeWindowActive(PreferencesWindow);
        fronts = tk.front_requests();
        can_moves = 0;
    }
    int fronts = 0;
};

TEST(LiveView, AnotherProgramsTrashingTurnsTheCanFullASecondLaterWithoutTakingTheKeyboard) {
    LiveDesk desk;
    desk.Trash(1);
    Pass(desk, 900);
    EXPECT_EQ(desk.CanColor(), PictureColor(1, false)) << "not before its second";
    Pass(desk, 200);
    EXPECT_EQ(desk.CanColor(), PictureColor(1, true));
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "1");
    EXPECT_EQ(desk.tk.KeyWindow(), PreferencesWindow);
    EXPECT_EQ(desk.tk.front_requests(), desk.fronts);
    EXPECT_TRUE(desk.tk.FindWindow(DesktopTrashWindow)->visible);

    // Emptied elsewhere: empty again, in the same quiet way.
    ASSERT_TRUE(desk.app.trash.Empty().failures.empty());
    Pass(desk, 1200);
    EXPECT_EQ(desk.CanColor(), PictureColor(1, false));
    EXPECT_FALSE(desk.tk.FindMenuItem(PopupEmpty)->enabled);
    EXPECT_EQ(desk.tk.KeyWindow(), PreferencesWindow);
}

TEST(LiveView, TheCanFollowsTheTrashWhileABoxIsOpenAndTheBoxKeepsItsText) {
    LiveDesk desk;
    QRgb during = 0;
    std::string badge;
    // This callback runs while the box is open and only moves the clock, without DispatchQueued,
    // so the can has to be updated from within the box's own waiting.
    desk.tk.AnswerMessageBox(box_result::kOk, [&](HeadlessToolkit& tk) {
        desk.Trash(2);
        for (int t = 0; t < 1200; t += 50) tk.AdvanceClock(50);
        during = desk.CanColor();
        // A missing badge leaves the text unset, and the comparison after the box fails instead of
        // a null pointer being read.
        if (const auto* control = tk.FindControl(CountBadge)) badge = control->text;
    });
    (void)desk.tk.MessageBox("Error!", "0 items stay.", box_flag::kStopIcon);
    EXPECT_EQ(during, PictureColor(1, true));
    EXPECT_EQ(badge, "2");
    EXPECT_EQ(desk.tk.boxes().back().text, "0 items stay.");
    EXPECT_EQ(desk.tk.front_requests(), desk.fronts);
}

TEST(LiveView, AChangeThatKeepsTheCanFullRedrawsOnlyTheBadge) {
    LiveDesk desk;
    desk.Trash(2);
    Pass(desk, 1200);
    // Turning from empty to full may rebuild the can, so the counter is cleared only after that
    // change.
    desk.can_moves = 0;
    desk.Trash(3);
    Pass(desk, 1200);
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "5");
    EXPECT_EQ(desk.can_moves, 0) << "the can was not rebuilt";
}

TEST(LiveView, ABurstCostsAboutOneCountASecondAndTheLastChangeIsAlwaysCounted) {
    LiveDesk desk;
    const int before = desk.CountEvents(EventTrashChangeRecount);
    // 30 items, one every 100 ms, over three seconds.
    for (int i = 0; i < 30; ++i) {
        desk.Trash(1);
        Pass(desk, 100);
    }
    Pass(desk, 1500);
    const int counts = desk.CountEvents(EventTrashChangeRecount) - before;
    // A wait restarted by every change would count once, after the burst, and a count for each
    // change would make 30. Both fall outside 2 to 4.
    EXPECT_GE(counts, 2);
    EXPECT_LE(counts, 4);
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "30");
    // Two changes within one second: one count.
    const int settled = desk.CountEvents(EventTrashChangeRecount);
    desk.Trash(1);
    Pass(desk, 300);
    desk.Trash(1);
    Pass(desk, 1500);
    EXPECT_EQ(desk.CountEvents(EventTrashChangeRecount) - settled, 1);
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "32");
}

TEST(LiveView, AHiddenCanWatchesNothingAndCountsNothing) {
    LiveDesk desk;
    EXPECT_FALSE(desk.tk.WatchedFolders().empty());
    // The can is showing, so the same menu command hides it here.
    ASSERT_EQ(DispatchEvent(desk.app, MakeEvent(kind::kMenu, kNone, MenuShowDesktopTrash)),
              Dispatch::kHandled);
    ASSERT_FALSE(desk.tk.WindowExists(DesktopTrashWindow));
    EXPECT_TRUE(desk.tk.WatchedFolders().empty());
    desk.Trash(2);
    Pass(desk, 2000);
    EXPECT_EQ(desk.CountEvents(EventTrashFoldersChanged), 0);
    EXPECT_EQ(desk.CountEvents(EventTrashChangeRecount), 0);
}

TEST(LiveView, AVolumeThatLeavesTakesItsItemsOutOfTheCount) {
    LiveDesk desk;
    // A second volume with two items in its trash, listed in the desktop's own mount table.
    const std::string volume = desk.home.path() + "stick";
    const std::string trash = volume + "/.Trash-" + std::to_string(getuid());
    std::filesystem::create_directories(trash + "/files");
    std::filesystem::create_directories(trash + "/info");
    // An item in a trash folder is a file under files with a record of the same name under info.
    for (const char* name : {"a", "b"}) {
        std::ofstream(trash + "/files/" + name) << "x";
        std::ofstream(trash + "/info/" + name + ".trashinfo")
            << "[Trash Info]\nPath=" << name << "\nDeletionDate=2026-12-01T10:00:00\n";
    }
    const std::string table = desk.app.trash.environment().mountinfo;
    std::string home_only;
    {
        // The first line of the table is kept so that the home's mount stays listed in both
        // versions.
        std::ifstream in(table);
        std::getline(in, home_only);
    }
    const auto write_table = [&](bool with_stick) {
        const std::string next = table + ".new";
        std::ofstream out(next);
        out << home_only << "\n";
        if (with_stick) {
            out << "101 100 250:2 / " << testing::EscapeMountField(volume)
                << " rw,relatime shared:2 - ext4 /dev/test-stick rw\n";
        }
        // The text must be flushed before the rename, which then swaps the table in whole, so a
        // reader never meets a half-written one.
        out.close();
        std::filesystem::rename(next, table);
    };
    write_table(true);
    desk.Trash(1);
    Pass(desk, 1200);
    // Two items on the stick and one in the home trash make 3.
    ASSERT_EQ(desk.tk.FindControl(CountBadge)->text, "3");

    // The stick's own trash is watched now: a change there is seen too.
    std::ofstream(trash + "/files/c") << "x";
    Pass(desk, 1200);
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "4");

    // Only the table changes. The stick's files stay on disk, so the count falls from 4 to 1
    // because the volume is no longer listed.
    write_table(false);
    Pass(desk, 1200);
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "1");
}

}  // namespace
}  // namespace kelvary
