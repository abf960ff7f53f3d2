// Where the built program's can stands on a real X desktop: two screens, one of them unplugged
// while the program runs; a can partly past the edge at start-up; Qt's scale factor; and drags
// of the can through xdotool, with the Trash changing under them and after a double click.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system/desktop_session.h"
#include "system/shown_can.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kToggleKey[] = "shift+super+d";
constexpr char kToggleShortcut[] = ", 'ShortKey3': '\\u21e7\\u2318D'";

struct Place {
    int x = 0;
    int y = 0;
    bool operator==(const Place&) const = default;
};

std::string Text(const Place& p) {
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

std::string Text(const std::optional<WindowInfo>& can) {
    return can ? Text(Place{can->x, can->y}) : std::string("nowhere");
}

// Where the program stored the can, as "x,y".
std::string StoredPlace(const DesktopSession& desk) {
    return Stored(desk, "WindowX").value_or("-") + "," + Stored(desk, "WindowY").value_or("-");
}

// Waits until the program's can stands at `place` (of `side` pixels) and the program has
// stored that place in the given coordinates; false when it never does.
bool WaitForCanAt(DesktopSession& desk, const ChildProcess& program, Place place, Place stored,
                  int side = kSide) {
    return WaitUntil(kUpTimeout, [&] {
        const auto can = FindCan(desk, program, side);
        return can && Place{can->x, can->y} == place && StoredPlace(desk) == Text(stored);
    });
}

// A file put into the private home's Trash by another program, as the test's user would.
void TrashAFile(DesktopSession& desk, const std::string& name) {
    const std::string file = desk.home().Write("Documents/" + name, name);
    auto put = desk.Tool(KELVARY_TRASH_TOOL, {"put", file});
    ASSERT_TRUE(put.ok()) << put.reason();
}

// ---- Screens ---------------------------------------------------------------------------------

// The can stood on the second screen when it was unplugged: it comes onto the first one, wholly,
// and that visible place is what the program stores, shows again and starts with.
TEST(CanScreens, TheCanOfAnUnpluggedScreenComesWhollyOntoTheFirstAndStaysThere) {
    constexpr int kOnSecond = kScreenWidth + 1150;
    auto [desk, program, can] =
        ShowCan({.desktop = {.two_screens = true},
                 .preferences = ", 'WindowX': " + std::to_string(kOnSecond) + kToggleShortcut});
    ASSERT_TRUE(can);
    ASSERT_EQ(can->x, kOnSecond) << "the second screen is not where the test put it";

    ASSERT_TRUE(desk->UnplugSecondScreen().ok());
    const Place visible{kScreenWidth - kSide, kStoredY};
    EXPECT_TRUE(WaitForCanAt(*desk, *program, visible, visible))
        << "can at " << Text(FindCan(*desk, *program)) << ", stored " << StoredPlace(*desk);
    EXPECT_EQ(Stored(*desk, "WinScrn"), "0");

    // Hidden and shown again by the hot key: where it was.
    ASSERT_TRUE(desk->Key(kToggleKey).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !FindCan(*desk, *program); }));
    ASSERT_TRUE(desk->Key(kToggleKey).ok());
    EXPECT_TRUE(WaitForCanAt(*desk, *program, visible, visible))
        << "can at " << Text(FindCan(*desk, *program));

    // Started again: where it was.
    EXPECT_EQ(program->Stop(), 0);
    ChildProcess* again = StartKelvary(*desk);
    ASSERT_TRUE(again);
    EXPECT_TRUE(WaitForCanAt(*desk, *again, visible, visible))
        << "can at " << Text(FindCan(*desk, *again));

    // The screen plugged in again changes nothing: the can is in sight already.
    ASSERT_TRUE(desk->PlugSecondScreen().ok());
    TrashAFile(*desk, "after.txt");
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return Counts(*again).back() == "1"; }));
    EXPECT_TRUE(WaitForCanAt(*desk, *again, visible, visible));
}

// 60 of its 96 columns on the screen at the left edge: more than half shows, so it stays.
TEST(CanScreens, ACanMostlyOnTheScreenAtStartUpStaysWhereItWasLeft) {
    auto [desk, program, can] = ShowCan({.preferences = ", 'WindowX': -36"});
    ASSERT_TRUE(can);
    EXPECT_EQ((Place{can->x, can->y}), (Place{-36, kStoredY}));
    // Not a single move of its own: the stored place stays as the user left it.
    TrashAFile(*desk, "one.txt");
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return Counts(*program).back() == "1"; }));
    EXPECT_EQ(StoredPlace(*desk), "-36," + std::to_string(kStoredY));
    EXPECT_EQ(Text(FindCan(*desk, *program)), "-36," + std::to_string(kStoredY));
}

// With QT_SCALE_FACTOR=2 the program's places are Qt's logical pixels: the 1280 × 800 screen
// is 640 × 400 of them and the 96-pixel can covers 192 of the screen's. A can stored at
// (300, 360) would show 40 of its 96 rows: it comes up to y = 400 - 96.
TEST(CanScreens, TheRuleHoldsInLogicalPixelsAtScaleFactorTwo) {
    auto desk = StartDesktop();
    ASSERT_TRUE(desk);
    PresetCan(*desk, ", 'WindowX': 300, 'WindowY': 360");
    ChildProcess* program = StartKelvary(*desk, {"QT_SCALE_FACTOR=2"});
    ASSERT_TRUE(program);
    constexpr int kScale = 2;
    const Place logical{300, 400 - kSide};
    const Place on_screen{logical.x * kScale, logical.y * kScale};
    EXPECT_TRUE(WaitForCanAt(*desk, *program, on_screen, logical, kSide * kScale))
        << "can at " << Text(FindCan(*desk, *program, kSide * kScale)) << ", stored "
        << StoredPlace(*desk);
}

// ---- Drags -----------------------------------------------------------------------------------

// The point of the can that was grabbed, as the drag goes on.
struct Grab {
    int dx = 30;  // from the can's top-left corner
    int dy = 40;
    Place CanUnder(Place pointer) const { return {pointer.x - dx, pointer.y - dy}; }
};

// Steps of the pointer, as a hand moves: 12 px right and 8 down each.
Place Step(Place from, int n) {
    return {from.x + 12 * n, from.y + 8 * n};
}

bool CanUnderPointer(DesktopSession& desk, const ChildProcess& program, const Grab& grab,
                     Place pointer) {
    return WaitUntil(kUpTimeout, [&] {
        const auto can = FindCan(desk, program);
        return can && Place{can->x, can->y} == grab.CanUnder(pointer);
    });
}

// Another program trashes a file while the button is held: the can turns full under the
// pointer, keeps the grabbed point under it and goes on following it to the end of the drag.
TEST(CanDrag, TheGrabbedPointStaysUnderThePointerWhileTheTrashChangesMidDrag) {
    auto [desk, program, can] = ShowCan();
    ASSERT_TRUE(can);
    const Grab grab;
    const Place start{can->x + grab.dx, can->y + grab.dy};
    ASSERT_TRUE(desk->MoveMouse(start.x, start.y).ok());
    ASSERT_TRUE(desk->MouseDown(1).ok());
    Place pointer = start;
    for (int n = 1; n <= 8; ++n) {
        pointer = Step(start, n);
        ASSERT_TRUE(desk->MoveMouse(pointer.x, pointer.y).ok());
        std::this_thread::sleep_for(milliseconds{50});
    }
    EXPECT_TRUE(CanUnderPointer(*desk, *program, grab, pointer))
        << "pointer at " << Text(pointer) << ", can at " << Text(FindCan(*desk, *program));

    const std::size_t builds_before = Counts(*program).size();
    TrashAFile(*desk, "mid-drag.txt");
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] {
        return Counts(*program).size() > builds_before && Counts(*program).back() == "1";
    })) << "the program never counted the file";
    EXPECT_TRUE(CanUnderPointer(*desk, *program, grab, pointer))
        << "after the recount: pointer at " << Text(pointer) << ", can at "
        << Text(FindCan(*desk, *program));

    for (int n = 9; n <= 16; ++n) {
        pointer = Step(start, n);
        ASSERT_TRUE(desk->MoveMouse(pointer.x, pointer.y).ok());
        std::this_thread::sleep_for(milliseconds{50});
    }
    EXPECT_TRUE(CanUnderPointer(*desk, *program, grab, pointer))
        << "the drag ended with the recount: pointer at " << Text(pointer) << ", can at "
        << Text(FindCan(*desk, *program));
    ASSERT_TRUE(desk->MouseUp(1).ok());
    const Place dropped = grab.CanUnder(pointer);
    EXPECT_TRUE(WaitForCanAt(*desk, *program, dropped, dropped))
        << "can at " << Text(FindCan(*desk, *program)) << ", stored " << StoredPlace(*desk);
}

// A click, then a press that drags: a drag, not a double click. The can stays where it was
// dragged and the Trash is not opened.
TEST(CanDrag, ADoubleClickWhoseSecondPressDragsKeepsTheMove) {
    std::string record;
    auto [desk, program, can] =
        ShowCan({.preferences = ", 'RightMenu': 0",
                 .prepare = [&record](DesktopSession& d) { return RecordingGio(d, &record); }});
    ASSERT_TRUE(can);
    const Grab grab;
    const Place start{can->x + grab.dx, can->y + grab.dy};
    // One xdotool run, so the second press comes well within the double-click interval.
    std::vector<std::string> args = {"mousemove",
                                     std::to_string(start.x),
                                     std::to_string(start.y),
                                     "click",
                                     "1",
                                     "sleep",
                                     "0.08",
                                     "mousedown",
                                     "1"};
    Place pointer = start;
    for (int n = 1; n <= 12; ++n) {
        pointer = Step(start, n);
        args.insert(args.end(), {"sleep", "0.05", "mousemove", std::to_string(pointer.x),
                                 std::to_string(pointer.y)});
    }
    args.insert(args.end(), {"sleep", "0.2", "mouseup", "1"});
    ASSERT_TRUE(desk->Tool("xdotool", args).ok());
    const Place dropped = grab.CanUnder(pointer);
    EXPECT_TRUE(WaitForCanAt(*desk, *program, dropped, dropped))
        << "can at " << Text(FindCan(*desk, *program)) << ", stored " << StoredPlace(*desk);

    // Everything the release brought has been handled once a later change has been counted.
    TrashAFile(*desk, "later.txt");
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return Counts(*program).back() == "1"; }));
    EXPECT_EQ(Text(FindCan(*desk, *program)), Text(dropped));
    EXPECT_EQ(StoredPlace(*desk), Text(dropped));
    EXPECT_FALSE(fs::exists(record)) << "the drag was taken for a double click";
}

}  // namespace
}  // namespace kelvary::testing
