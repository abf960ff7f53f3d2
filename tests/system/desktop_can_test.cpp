// The built program's desktop can on a private X desktop: where it stands and what it shows, with
// and without a compositing manager; its badge; dragging it; its pop-up menu and double click;
// the hot key that shows and hides it; its place on every workspace; SIGTERM while it shows.

#include <gtest/gtest.h>
#include <signal.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "settings/plist_probe.h"
#include "system/desktop_session.h"
#include "system/shown_can.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

// Red, green and blue are all 0xEB (235). The two pixel counts below accept a ChannelDistance of
// up to 6 from it, so a pixel slightly off this grey still counts.
constexpr std::uint32_t kBadgeColor = 0xEBEBEB;

// ---- Where it stands and what it shows ------------------------------------------------------

class CanPicture : public ::testing::TestWithParam<bool> {};

// Runs once with and once without a compositing manager; place and picture must come out the same
// both ways.
TEST_P(CanPicture, StandsAtItsStoredPlaceAndShowsItsPictureOverTheDesktop) {
    auto [desk, program, can] = ShowCan({.desktop = {.compositor = GetParam()}});
    ASSERT_TRUE(can);
    EXPECT_EQ(can->x, kStoredX);
    EXPECT_EQ(can->y, kStoredY);

    // The expected picture is made here in the test, with the Trash empty, and the screen is later
    // compared with it.
    const QImage picture = ExpectedPicture(kStyle, /*full=*/false, kSide);
    ASSERT_FALSE(picture.isNull());
    // The corners of this picture are transparent: they must show the desktop, not a square.
    for (const QPoint corner : {QPoint(2, 2), QPoint(kSide - 3, 2)}) {
        // This tests the reference picture, not the program. Columns run from 0 to kSide - 1, so 2
        // and kSide - 3 both lie two pixels in from their side.
        ASSERT_TRUE(FlatAround(picture, corner.x(), corner.y(), 0)) << "picture changed?";
    }
    // Declared outside the wait so that the failure message can print how the comparison stood.
    Comparison last;
    EXPECT_TRUE(WaitForPicture(*desk, *can, picture, &last)) << ::testing::PrintToString(last);
}

// Bool() yields false and true, which gives one test ending in /Shaped and one ending in
// /Composited.
INSTANTIATE_TEST_SUITE_P(DesktopCan, CanPicture, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Composited" : "Shaped";
                         });

// Three items in the private home's Trash: the count's light grey badge in the middle of the can.
TEST(DesktopCan, ShowsTheBadgeOfAFullTrash) {
    auto [desk, program, can] =
        ShowCan({.preferences = ", 'CountColor': 1", .prepare = [](DesktopSession& d) {
                     for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
                         // Each file holds its own name as its text.
                         const std::string file =
                             d.home().Write(std::string("Documents/") + name, name);
                         // The lambda returns a value, so an ASSERT macro, which returns nothing,
                         // would not compile here; EXPECT records the failure and goes on.
                         auto put = d.Tool(KELVARY_TRASH_TOOL, {"put", file});
                         EXPECT_TRUE(put.ok()) << put.reason();
                     }
                     return std::vector<std::string>{};
                 }});
    ASSERT_TRUE(can);

    // Kept outside the lambda so that the message below can report the count of the last attempt.
    int badge_pixels = 0;
    const bool shown = WaitUntil(
        kUpTimeout,
        [&] {
            auto shot = desk->Screenshot();
            // A failed screenshot is just another attempt, not the end of the test.
            if (!shot.ok()) return false;
            // Starts again for each screenshot. Otherwise four polls with 5 stray pixels each
            // would add up to the 20 asked for.
            badge_pixels = 0;
            // The middle half in both directions, a quarter of the area: a kSide of 100 would give
            // rows and columns 25 to 74.
            for (int y = kSide / 4; y < kSide * 3 / 4; ++y) {
                for (int x = kSide / 4; x < kSide * 3 / 4; ++x) {
                    if (ChannelDistance(shot.value().pixel(can->x + x, can->y + y), kBadgeColor) <=
                        6) {
                        ++badge_pixels;
                    }
                }
            }
            return badge_pixels >= 20;
        },
        milliseconds{500});
    EXPECT_TRUE(shown) << "badge pixels in the middle: " << badge_pixels;
}

// ---- Following other programs -----------------------------------------------------------------

int BadgePixels(DesktopSession& desk, const WindowInfo& can) {
    // Counts light grey pixels in the middle half of the can, at the position held in the
    // WindowInfo given. A failed screenshot counts as 0, so a caller that waits for a higher
    // number simply tries again.
    auto shot = desk.Screenshot();
    if (!shot.ok()) return 0;
    int n = 0;
    for (int y = kSide / 4; y < kSide * 3 / 4; ++y) {
        for (int x = kSide / 4; x < kSide * 3 / 4; ++x) {
            if (ChannelDistance(shot.value().pixel(can.x + x, can.y + y), kBadgeColor) <= 6) ++n;
        }
    }
    return n;
}

// Follows one put on two paths: the count the program reports, then the pixels on the screen. The
// picture has light greys of its own, so the badge is measured as a gain: 14 x 12 is 168 pixels,
// and asking for 100 more leaves 68 for the digit and blended edges.
TEST(DesktopCan, TrashPutOfOneFileTurnsTheEmptyCanFull) {
    auto [desk, program, can] = ShowCan({.preferences = ", 'CountColor': 1"});
    ASSERT_TRUE(can);
    // back() needs at least one count, here and in the wait further down.
    ASSERT_FALSE(Counts(*program).empty());
    EXPECT_EQ(Counts(*program).back(), "0");
    // The picture's own light greys, before any badge.
    const int plain = BadgePixels(*desk, *can);

    const std::string file = desk->home().Write("Documents/report.txt", "r");
    auto put = desk->Tool("trash-put", {file});
    ASSERT_TRUE(put.ok()) << put.reason();
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return Counts(*program).back() == "1"; }))
        << program->Log();
    // The window is looked up again so that the pixels are read where the can stands now.
    const auto full = WaitForCan(*desk, *program);
    ASSERT_TRUE(full);
    // A one-digit badge is 14 x 12 pixels of light grey.
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return BadgePixels(*desk, *full) >= plain + 100; }))
        << "before " << plain << ", now " << BadgePixels(*desk, *full);
}

TEST(DesktopCan, GioTrashOfFiveThousandFilesEndsWithTheRightBadge) {
    constexpr int kFiles = 5000;
    auto [desk, program, can] = ShowCan({.preferences = ", 'CountColor': 1"});
    ASSERT_TRUE(can);
    std::vector<std::string> args = {"trash"};
    // The home's path ends in a slash, so names can be appended directly.
    const std::string folder = desk->home().path() + "burst/";
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
        // The names contain a space. They travel as separate arguments without a shell, so they
        // need no quoting, and one gio process gets all 5000.
        args.push_back(folder + "file " + std::to_string(i));
        // The temporary stream closes at the end of the statement, so each file is complete before
        // gio runs.
        std::ofstream(args.back()) << i;
    }
    // Counts reported before the burst are left out of the limit checked below.
    const std::size_t before = Counts(*program).size();
    auto trashed = desk->Tool("gio", args);
    ASSERT_TRUE(trashed.ok()) << trashed.reason();
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return Counts(*program).back() == "5000"; }))
        << "last counts: " << Counts(*program).back();
    // One count a second or so while it lasts, not one per file.
    EXPECT_LT(Counts(*program).size() - before, 200u);
    // Shows that gio really moved the files away, so the count of 5000 does not rest on a partial
    // run.
    EXPECT_TRUE(fs::is_empty(folder));
}

// ---- Moving it -----------------------------------------------------------------------------

TEST(DesktopCan, DraggedByItsPictureKeepsItsNewPlaceAcrossARestart) {
    auto [desk, first, can] = ShowCan();
    ASSERT_TRUE(can);

    // The middle of the can is used because the picture's corners are transparent.
    const int cx = can->x + kSide / 2;
    const int cy = can->y + kSide / 2;
    ASSERT_TRUE(desk->MoveMouse(cx, cy).ok());
    ASSERT_TRUE(desk->MouseDown(1).ok());
    // In steps, as a hand moves.
    for (int step = 1; step <= 10; ++step) {
        // The tenth step ends 200 pixels right of and 150 below the start, after about a second in
        // all.
        ASSERT_TRUE(desk->MoveMouse(cx + 20 * step, cy + 15 * step).ok());
        std::this_thread::sleep_for(milliseconds{100});
    }
    ASSERT_TRUE(desk->MouseUp(1).ok());

    std::optional<WindowInfo> moved;
    const bool stored = WaitUntil(kUpTimeout, [&] {
        moved = FindCan(*desk, *first);
        // The can must have gone more than half the way (100 of 200, 75 of 150), and the stored
        // place must equal the window's exactly. A missing key compares unequal, so the wait goes
        // on until both are written.
        return moved && moved->x > kStoredX + 100 && moved->y > kStoredY + 75 &&
               Stored(*desk, "WindowX") == std::to_string(moved->x) &&
               Stored(*desk, "WindowY") == std::to_string(moved->y);
    });
    ASSERT_TRUE(moved);
    ASSERT_TRUE(stored) << "can at " << moved->x << "," << moved->y << ", stored "
                        << Stored(*desk, "WindowX").value_or("-") << ","
                        << Stored(*desk, "WindowY").value_or("-");
    // The first program must be gone before the second starts in the same home. Exit code 0 also
    // shows that it was not killed: an end by SIGTERM itself would give 128 + 15 = 143.
    EXPECT_EQ(first->Stop(), 0);

    ChildProcess* second = StartKelvary(*desk);
    ASSERT_TRUE(second);
    const auto again = WaitForCan(*desk, *second);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->x, moved->x);
    EXPECT_EQ(again->y, moved->y);
}

// ---- Clicks ----------------------------------------------------------------------------------

TEST(DesktopCan, RightClickOpensItsMenuAtTheMouse) {
    auto [desk, program, can] = ShowCan({.preferences = ", 'RightMenu': 1"});
    ASSERT_TRUE(can);
    const int x = can->x + kSide / 2;
    const int y = can->y + kSide / 2;
    // A menu opens with its corner at the pointer (shifted only to stay on the screen).
    auto menu_at_mouse = [&](const WindowInfo& m) {
        // The minimum size rules out tiny pop-ups. With the pointer at 500,400 a menu at 501,401
        // matches and one at 510,400 does not.
        return m.width >= 40 && m.height >= 30 && std::abs(m.x - x) <= 8 && std::abs(m.y - y) <= 8;
    };
    std::vector<WindowInfo> menus = desk->OverrideRedirectWindows();
    // Nothing may match before the click, or the wait below could succeed on an older window.
    ASSERT_TRUE(std::none_of(menus.begin(), menus.end(), menu_at_mouse));

    // Button 3 is the right button in X.
    ASSERT_TRUE(desk->ClickAt(x, y, 3).ok());
    const bool open = WaitUntil(kUpTimeout, [&] {
        menus = desk->OverrideRedirectWindows();
        return std::any_of(menus.begin(), menus.end(), menu_at_mouse);
    });
    std::string seen;
    for (const WindowInfo& m : menus) {
        // Written as size and position, such as 180x220+501+401, so a failure shows which pop-ups
        // were there.
        seen += " " + std::to_string(m.width) + "x" + std::to_string(m.height) + "+" +
                std::to_string(m.x) + "+" + std::to_string(m.y);
    }
    EXPECT_TRUE(open) << "pop-up windows:" << seen << "; pointer at " << x << "," << y;
    EXPECT_FALSE(program->Exited());
}

TEST(DesktopCan, DoubleClickOpensTheTrashInTheFileManager) {
    // Declared before ShowCan because the prepare lambda holds a reference to it; later it is the
    // path of the file that lists the gio calls.
    std::string record;
    auto [desk, program, can] =
        ShowCan({.preferences = ", 'RightMenu': 0",
                 .prepare = [&record](DesktopSession& d) { return RecordingGio(d, &record); }});
    ASSERT_TRUE(can);

    // Both clicks come from one xdotool run, 80 ms apart. Two runs would add the start of a
    // process between them and could miss the double-click time.
    ASSERT_TRUE(desk->Tool("xdotool", {"mousemove", std::to_string(can->x + kSide / 2),
                                       std::to_string(can->y + kSide / 2), "click", "--repeat", "2",
                                       "--delay", "80", "1"})
                    .ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return fs::exists(record); })) << "gio was not run";
    std::ifstream in(record);
    std::stringstream calls;
    calls << in.rdbuf();
    // The whole file is compared, so a second call to gio would fail the test as well.
    EXPECT_EQ(calls.str(), "open trash:///\n");
}

// ---- Shown and hidden ------------------------------------------------------------------------

TEST(DesktopCan, TheThirdHotKeyHidesAndShowsIt) {
    auto [desk, program, can] = ShowCan({.preferences = ", 'ShortKey3': '\\u21e7\\u2318D'"});
    ASSERT_TRUE(can);

    ASSERT_TRUE(desk->Key("shift+super+d").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return !FindCan(*desk, *program); }))
        << "the can is still shown";
    // The window and the stored setting are waited for separately, as they need not change at the
    // same moment.
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return Stored(*desk, "ShowTrashOnDesk") == "0"; }));

    ASSERT_TRUE(desk->Key("shift+super+d").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return FindCan(*desk, *program).has_value(); }))
        << "the can did not come back";
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return Stored(*desk, "ShowTrashOnDesk") == "1"; }));
    EXPECT_FALSE(program->Exited());
}

// A property that could not be read counts as not holding the value, so callers need no check of
// their own.
bool Has(const std::optional<std::vector<std::uint32_t>>& values, std::uint32_t value) {
    return values && std::find(values->begin(), values->end(), value) != values->end();
}

// As the program asks it, before any window manager reads it: on every workspace, sticky, no
// taskbar or pager entry.
TEST(DesktopCan, AsksToBeOnEveryWorkspaceWithoutTaskbarOrPagerEntry) {
    // With no window manager running, the properties read below are the ones the program set
    // itself.
    auto [desk, program, can] = ShowCan({.desktop = {.window_manager = false, .tray = false}});
    ASSERT_TRUE(can);

    const auto workspace = desk->Property32(can->id, "_NET_WM_DESKTOP");
    ASSERT_TRUE(workspace) << "no _NET_WM_DESKTOP";
    // 0xFFFFFFFF is the desktop number that stands for all desktops.
    EXPECT_EQ(*workspace, std::vector<std::uint32_t>{0xFFFFFFFFu});
    const auto states = desk->Property32(can->id, "_NET_WM_STATE");
    for (const char* state :
         {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        EXPECT_TRUE(Has(states, desk->Atom(state))) << "no " << state;
    }
}

// A window manager with several workspaces keeps it on all of them, while an ordinary window
// stays behind on the first.
TEST(DesktopCan, StaysShownOnAnotherWorkspace) {
    auto [desk, program, can] = ShowCan();
    ASSERT_TRUE(can);
    auto ordinary = desk->Launch("drag_source", KELVARY_DRAG_SOURCE,
                                 {"700", "100", desk->home().path() + "nothing"});
    ASSERT_TRUE(ordinary.ok()) << ordinary.reason();
    ASSERT_TRUE(ordinary.value()->WaitForLine([](const std::string& l) { return l == "ready"; },
                                              kUpTimeout));
    const std::vector<WindowId> others =
        desk->SearchWindows({"--onlyvisible", "--name", "^kelvary-drag-source$"});
    // Exactly one match, so front() below is certain to be the ordinary window.
    ASSERT_EQ(others.size(), 1U);
    const auto count = desk->Property32(desk->RootWindow(), "_NET_NUMBER_OF_DESKTOPS");
    // The tests for a missing and an empty property come first, as front() needs an element.
    ASSERT_TRUE(count && !count->empty() && count->front() >= 2) << "one workspace only";

    EXPECT_EQ(desk->Property32(can->id, "_NET_WM_DESKTOP"),
              std::vector<std::uint32_t>{0xFFFFFFFFu});
    const auto states = desk->Property32(can->id, "_NET_WM_STATE");
    EXPECT_TRUE(Has(states, desk->Atom("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_TRUE(Has(states, desk->Atom("_NET_WM_STATE_SKIP_PAGER")));

    // Workspaces are numbered from 0, so this is the second one.
    ASSERT_TRUE(desk->Tool("xdotool", {"set_desktop", "1"}).ok());
    // The ordinary window going out of view proves that the switch has happened. Looking at the
    // can before that would prove nothing.
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] {
        const auto other = desk->Info(others.front());
        return other && !other->viewable;
    })) << "the ordinary window did not leave with the first workspace";
    // Asked anew, because can still describes the window as it was before the switch.
    const auto after = desk->Info(can->id);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->viewable) << "the can went with the first workspace";
}

// ---- The end ---------------------------------------------------------------------------------

TEST(DesktopCan, SigtermWhileShownEndsWithCodeZero) {
    auto [desk, program, can] = ShowCan();
    ASSERT_TRUE(can);
    // Without a handler SIGTERM would end the program by default, so this makes sure that the
    // signal is sent to a program ready for it.
    ASSERT_TRUE(program->Catches(SIGTERM));

    ASSERT_TRUE(program->Signal(SIGTERM).ok());
    const auto code = program->WaitForExit(kUpTimeout);
    ASSERT_TRUE(code) << "still running after SIGTERM";
    EXPECT_EQ(*code, 0) << program->Log();
}

}  // namespace
}  // namespace kelvary::testing
