/*
 * Checks where a can may stand on a set of screens, given as plain rectangles with no window or
 * toolkit. A table of cases drives VisiblePlace, which returns the can's own place or a clamped
 * one, and a second test asks NearestScreen directly, since that choice decides which screen a
 * lost can is clamped to. Sides are in logical pixels.
 */
#include "desktop/can_place.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace kelvary {

// GoogleTest finds this by argument-dependent lookup to print a failing Rect, so it stays outside
// the unnamed namespace, which that lookup would not search.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}

namespace {

// Side by side, with the right screen 56 rows shorter: at y 1024 to 1079 a can may be below the
// right one yet level with the left.
constexpr Rect kLeft{0, 0, 1920, 1080};
constexpr Rect kRight{1920, 0, 1280, 1024};

Rect Can(int x, int y, int side = 128) {
    return Rect{x, y, side, side};
}

TEST(CanPlace, ACanHalfVisibleStaysAndOneLessVisibleComesOntoTheNearestScreen) {
    struct Case {
        const char* what;
        std::vector<Rect> screens;
        Rect can;
        Rect expected;
    };
    // Half of the can showing is enough: at x -64 it has 64 of 128 columns in view and stays, at
    // -65 it has 63 and moves to 0. Clamping puts the far edge on the screen's edge, so 1080 - 128
    // gives 952. At -77 it shows 51 columns; counted once per mirrored screen, that would pass for
    // 102.
    const std::vector<Case> cases = {
        {"wholly on its screen", {kLeft}, Can(300, 200), Can(300, 200)},
        {"92 of 128 columns showing at the left edge", {kLeft}, Can(-36, 500), Can(-36, 500)},
        {"exactly half showing", {kLeft}, Can(-64, 500), Can(-64, 500)},
        {"one column less than half", {kLeft}, Can(-65, 500), Can(0, 500)},
        {"60 of 128 rows above the bottom edge", {kLeft}, Can(700, 1020), Can(700, 952)},
        {"past the corner: both coordinates clamped", {kLeft}, Can(1900, 1070), Can(1792, 952)},
        {"across two screens, half on each, all of it seen",
         {kLeft, kRight},
         Can(1856, 100),
         Can(1856, 100)},
        {"a quarter on each of four screens",
         {{0, 0, 800, 600}, {800, 0, 800, 600}, {0, 600, 800, 600}, {800, 600, 800, 600}},
         Can(736, 536),
         Can(736, 536)},
        // Mirrored screens show the same pixels: 40 % of the can is 40 %, not 80 %.
        {"two screens in one place count once", {kLeft, kLeft}, Can(-77, 0), Can(0, 0)},
        {"its screen unplugged: onto the one left, height kept",
         {kLeft},
         Can(2100, 300),
         Can(1792, 300)},
        {"far right of both: onto the nearer right screen",
         {kLeft, kRight},
         Can(3300, 50),
         Can(3072, 50)},
        {"far below both: onto the nearer left screen",
         {kLeft, kRight},
         Can(-500, 3000),
         Can(0, 952)},
        {"below the right screen, within the left's height",
         {kLeft, kRight},
         Can(2500, 1030),
         Can(2500, 896)},
        {"a screen smaller than the can: its top-left corner",
         {{0, 0, 100, 80}},
         Can(500, 500),
         Can(0, 0)},
        {"no screen at all: stays for when they come back", {}, Can(4000, 4000), Can(4000, 4000)},
        {"only screens of no size: as good as none", {{0, 0, 0, 0}}, Can(4000, 0), Can(4000, 0)},
        // QT_SCALE_FACTOR=2 on a 1280 x 800 screen: Qt's logical desktop is 640 x 400.
        {"logical pixels at scale 2: 50 of 128 rows showing",
         {{0, 0, 640, 400}},
         Can(300, 350),
         Can(300, 272)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisiblePlace(c.can, c.screens), c.expected) << c.what;
    }
}

TEST(CanPlace, TheNearestScreenShowsMostOfTheCanElseHasTheShortestGap) {
    const std::vector<Rect> two = {kLeft, kRight};
    // Overlap decides first: at x 1800 the can covers columns 1800 to 1927, and 120 of them lie
    // left of 1920.
    EXPECT_EQ(NearestScreen(Can(1800, 10), two), 0) << "120 columns on the left, 8 on the right";
    EXPECT_EQ(NearestScreen(Can(1900, 10), two), 1) << "20 columns on the left, 108 on the right";
    EXPECT_EQ(NearestScreen(Can(1856, 10), two), 0) << "a tie goes to the lower index";
    EXPECT_EQ(NearestScreen(Can(2500, 1060), two), 1) << "36 px below the right, 580 px beside "
                                                         "the left";
    // With no overlap the gap counts in both directions together: 30 beside and 20 below is still
    // nearer than 76 straight down.
    EXPECT_EQ(NearestScreen(Can(1950, 1100), two), 0) << "30 px beside and 20 px below the left, "
                                                         "76 px below the right";
    EXPECT_EQ(NearestScreen(Can(-300, -300), two), 0);
    // -1 stands for no screen, so a caller must test for it before using the result as an index.
    EXPECT_EQ(NearestScreen(Can(0, 0), {}), -1);
}

}  // namespace
}  // namespace kelvary
