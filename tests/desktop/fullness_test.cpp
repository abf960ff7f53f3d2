/*
 * Checks how the desktop can shows whether the Trash holds anything. The badge tests compare
 * tables of geometry and font size and need no desk. The others build a can on a headless desk,
 * put items in the Trash, refresh or rebuild, and read back the picture, the badge and the pop-up
 * menu's Empty item. Timers run on a clock that the tests advance, and queued events wait for
 * DispatchQueued, so the order of those two calls decides what the timer tests see. The last tests
 * check how many counts one event costs.
 */
#include "desktop/fullness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/can_desk.h"
#include "desktop/desktop_trash.h"
#include "desktop/icon_catalogue.h"
#include "desktop/trash_popup.h"

namespace kelvary {
namespace {

using testing::CanDesk;
using testing::PictureColor;

TEST(Badge, GeometryFollowsTheTable) {
    struct Row {
        const char* what;
        int style;
        int size_index;
        int side;
        std::string text;
        std::optional<Rect> expected;
    };
    // The width is 14 px for each character, centred on the can: "12" at 128 px is 2 * 14 = 28
    // wide and starts at 64 - 14 = 50. Style 1 sits 8 px left of the middle: 96 - 28 - 8 = 60. The
    // height is 12, 12, 16 and 18 for size indexes 0 to 3. Nothing is clamped to the picture, so
    // seven digits start at 48 - 49 = -1.
    const std::vector<Row> rows = {
        {"7 items, 96 px", 0, 0, 96, "7", Rect{41, 42, 14, 12}},
        {"12 items, 128 px", 0, 1, 128, "12", Rect{50, 58, 28, 12}},
        {"1234 items, 192 px, alley", 1, 3, 192, "1234", Rect{60, 90, 56, 18}},
        {"15 items, 160 px, barrel", 6, 2, 160, "15", Rect{66, 102, 28, 16}},
        {"barrel, 96 px", 6, 0, 96, "3", Rect{41, 62, 14, 12}},
        {"160 px", 8, 2, 160, "3", Rect{73, 74, 14, 16}},
        {"seven digits on 96 px: clipped by the can", 2, 0, 96, "1234567", Rect{-1, 42, 98, 12}},
        {"a failed count: an empty badge", 5, 0, 96, "", Rect{48, 42, 0, 12}},
        {"glass bin: never", 3, 0, 96, "7", std::nullopt},
        {"64 px: never", 0, 4, 64, "7", std::nullopt},
        {"edited size index: never", 0, 7, 96, "7", std::nullopt},
    };
    for (const Row& row : rows) {
        // The cans tested are square, so one side serves as both dimensions. Only the length of
        // the text matters, and for digits the byte count equals the character count.
        EXPECT_EQ(BadgeGeometry(row.style, row.size_index, row.side, row.side,
                                static_cast<int>(row.text.size())),
                  row.expected)
            << row.what;
    }
}

TEST(Badge, FontFollowsStyleAndSize) {
    struct Row {
        int style;
        int index;
        int points;
    };
    // Styles 6 and 7 use a font one point smaller than the other styles at the same index, for
    // example 11 against 12 at index 2. Index 4 has no badge, hence 0 points.
    const std::vector<Row> rows = {{6, 0, 9},  {7, 1, 9},  {6, 2, 11}, {7, 3, 12}, {0, 0, 10},
                                   {5, 1, 10}, {8, 2, 12}, {9, 3, 13}, {1, 4, 0},  {6, 4, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(BadgeFontSize(row.style, row.index), row.points) << row.style << "/" << row.index;
    }
}

TEST(Refresh, AnEmptyTrashShowsTheEmptyCanWithoutBadgeAndEmptyDisabled) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    RebuildDesktopTrash(desk.app);
    EXPECT_EQ(desk.app.state.TrashIsFull, 0);
    EXPECT_EQ(desk.CanColor(), PictureColor(1, false));
    EXPECT_FALSE(desk.tk.ControlExists(CountBadge));
    ASSERT_NE(desk.tk.FindMenuItem(PopupEmpty), nullptr);
    EXPECT_FALSE(desk.tk.FindMenuItem(PopupEmpty)->enabled);
}

TEST(Refresh, AFullTrashGetsItsBadgeBlackOnLightGreyInTheBadgeFont) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    desk.app.state.DeskTrashIconStyle = 0;
    desk.Trash(7);
    RebuildDesktopTrash(desk.app);
    EXPECT_EQ(desk.app.state.TrashIsFull, 1);
    const auto* badge = desk.tk.FindControl(CountBadge);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->window, DesktopTrashWindow);
    EXPECT_EQ(badge->text, "7");
    EXPECT_EQ(badge->frame, (Rect{41, 42, 14, 12}));
    EXPECT_EQ(badge->text_color, 0x000000u);
    EXPECT_EQ(badge->background_color, 0xEBEBEBu);
    EXPECT_EQ(badge->label_flags, kLabelCentered);
    EXPECT_EQ(badge->font, BadgeFont);
    EXPECT_TRUE(badge->enabled);
    EXPECT_TRUE(desk.tk.FindMenuItem(PopupEmpty)->enabled);
    ASSERT_NE(desk.tk.FindFont(BadgeFont), nullptr);
    EXPECT_TRUE(desk.tk.FindFont(BadgeFont)->bold);
    EXPECT_EQ(desk.tk.FindFont(BadgeFont)->size, 10);
}

TEST(Refresh, StylesAndSizesWithoutABadgeStillTurnFull) {
    struct Case {
        const char* what;
        int style;
        int size_index;
        int count_color;
    };
    // Each case rules the badge out for one reason of its own: the style, the size, or a
    // CountColor other than 1. The value 2 shows that any such setting must not be taken as merely
    // non-zero.
    for (const Case& c : {Case{"glass bin", 3, 0, 1}, Case{"smallest size", 1, 4, 1},
                          Case{"counts off", 1, 0, 0}, Case{"counts edited to 2", 1, 0, 2}}) {
        // A new desk for each case keeps a badge or setting of the previous one from deciding the
        // result.
        CanDesk desk;
        LoadIconCatalogue(desk.app);
        desk.Trash(2);
        desk.app.state.DeskTrashIconStyle = static_cast<std::uint8_t>(c.style);
        desk.app.state.DeskTrashIconSize = static_cast<std::uint8_t>(c.size_index);
        desk.app.state.CountColor = static_cast<std::uint8_t>(c.count_color);
        RebuildDesktopTrash(desk.app);
        EXPECT_EQ(desk.app.state.TrashIsFull, 1) << c.what;
        EXPECT_FALSE(desk.tk.ControlExists(CountBadge)) << c.what;
        EXPECT_TRUE(desk.tk.FindMenuItem(PopupEmpty)->enabled) << c.what;
    }
}

TEST(Refresh, EachCountPostsOneDoneEventAndAClosedCanCountsNothing) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    // No can has been built yet, so the refresh must leave the queue empty rather than post a done
    // event.
    RefreshTrashState(desk.app);
    EXPECT_TRUE(desk.tk.queue().empty());

    RebuildDesktopTrash(desk.app);
    desk.DispatchQueued();
    // The rebuild counts too, so its events are handled first and taken off as a baseline.
    const int before = desk.CountEvents(EventRecountDone);
    RefreshTrashState(desk.app);
    RefreshTrashState(desk.app);
    desk.DispatchQueued();
    // Both refreshes ran before the queue was handled, and still two events arrive: they are not
    // merged into one.
    EXPECT_EQ(desk.CountEvents(EventRecountDone) - before, 2);
}

TEST(Refresh, AnEmptyTrashAfterAFullOneGreysTheBadgeAndDisablesEmpty) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    desk.Trash(2);
    RebuildDesktopTrash(desk.app);
    ASSERT_TRUE(desk.tk.ControlExists(CountBadge));
    ASSERT_TRUE(desk.app.trash.Empty().failures.empty());
    // Emptying the Trash directly goes past the can, which learns of it here through an explicit
    // refresh.
    RefreshTrashState(desk.app);
    EXPECT_EQ(desk.app.state.TrashIsFull, 0);
    // The badge is disabled but not destroyed: the control must still be found after the refresh.
    EXPECT_FALSE(desk.tk.FindControl(CountBadge)->enabled);
    EXPECT_FALSE(desk.tk.FindMenuItem(PopupEmpty)->enabled);
}

// ---- The delayed recount ----------------------------------------------------------------------

TEST(Recount, ARebuildNeverLeadsToAFurtherRebuildByItself) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    RebuildDesktopTrash(desk.app);
    EXPECT_TRUE(desk.tk.RunLoopTimerActive(RecountTimer));
    desk.DispatchQueued();  // the count's done event disarms the timer before its first tick
    EXPECT_FALSE(desk.tk.RunLoopTimerActive(RecountTimer));
    desk.tk.AdvanceClock(5000);
    desk.DispatchQueued();
    EXPECT_EQ(desk.CountEvents(EventRecount), 0);
}

TEST(Recount, OneRecountFollowsAboutASecondAfterTheLastArming) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    RebuildDesktopTrash(desk.app);
    desk.DispatchQueued();

    // Two drops within a second: the second re-arms, one recount a second after it.
    StartRecountTimer(desk.app);
    desk.tk.AdvanceClock(600);
    StartRecountTimer(desk.app);
    desk.tk.AdvanceClock(900);
    // At 1500 ms the first arming would have fired long ago, at 1000 ms. The second, made at 600
    // ms, is due at 1600 ms. Checking on both sides of the dispatch also catches an event that was
    // still queued.
    EXPECT_EQ(desk.CountEvents(EventRecount), 0);
    desk.DispatchQueued();
    EXPECT_EQ(desk.CountEvents(EventRecount), 0);
    // These items arrive before the recount is due, so it must find all four.
    desk.Trash(4);
    desk.tk.AdvanceClock(100);
    desk.DispatchQueued();
    EXPECT_EQ(desk.CountEvents(EventRecount), 1);
    // The recount rebuilt the can full, with its badge.
    EXPECT_EQ(desk.CanColor(), PictureColor(1, true));
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "4");
    // The recount rebuilds the can, and this long wait shows that the rebuild starts no second
    // recount.
    desk.tk.AdvanceClock(5000);
    desk.DispatchQueued();
    EXPECT_EQ(desk.CountEvents(EventRecount), 1);
}

TEST(Recount, ARebuildWhileARecountIsPendingCancelsIt) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    RebuildDesktopTrash(desk.app);
    desk.DispatchQueued();
    StartRecountTimer(desk.app);
    desk.tk.AdvanceClock(300);
    ReopenDesktopTrash(desk.app);
    // Handling the queue before the clock moves lets a done event disarm the timer. The 3000 ms
    // that follow run well past 1000 ms, when the recount armed earlier would have come.
    desk.DispatchQueued();
    desk.tk.AdvanceClock(3000);
    desk.DispatchQueued();
    EXPECT_EQ(desk.CountEvents(EventRecount), 0);
}

// ---- One count for each event -----------------------------------------------------------------

// The answers of the counts the program really went through, as it traces them.
std::vector<std::string> TracedCounts(const std::string& trace) {
    std::vector<std::string> counts;
    const std::string prefix = "kelvary: can counts \"";
    // The prefix ends with the opening quote, so an answer runs up to the next quote: a traced can
    // counts "3" yields 3. Without a closing quote, substr takes the rest of the trace.
    for (std::size_t at = trace.find(prefix); at != std::string::npos;
         at = trace.find(prefix, at + 1)) {
        const std::size_t start = at + prefix.size();
        counts.push_back(trace.substr(start, trace.find('"', start) - start));
    }
    return counts;
}

TEST(OneCountPerEvent, AllThatAnEventDrawsComesFromOneCountAndTheNextEventCountsAfresh) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    desk.app.state.TraceCan = true;
    // The menu command toggles the can, so it must start hidden for the command to show it.
    desk.app.state.ShowTrashOnDesk = 0;
    desk.Trash(3);
    ::testing::internal::CaptureStderr();
    // Showing the can counts for its opening, its drawing again and its pop-up menu.
    ASSERT_EQ(DispatchEvent(desk.app, MakeEvent(kind::kMenu, kNone, MenuShowDesktopTrash)),
              Dispatch::kHandled);
    // Adding items between the two events exposes a count kept too long: the second answer would
    // then be 3 again instead of 3 + 2 = 5.
    desk.Trash(2);
    ASSERT_EQ(DispatchEvent(desk.app, MakeEvent(EventAppearanceChanged, kNone)),
              Dispatch::kHandled);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(TracedCounts(trace), (std::vector<std::string>{"3", "5"})) << trace;
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "5");
    EXPECT_EQ(desk.CanColor(), PictureColor(1, true));
}

TEST(OneCountPerEvent, AToggleOrCommandShowsTheStateOfTheTrashAfterIt) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    // With confirmation off, the command opens no box that the test would have to answer.
    desk.app.state.ConfirmEmpty = 0;
    RebuildDesktopTrash(desk.app);
    desk.DispatchQueued();
    desk.Trash(5);

    // The counts that follow the empty come at its end: they see the Trash emptied.
    ASSERT_EQ(DispatchEvent(desk.app, MakeEvent(kind::kMenu, kNone, MenuEmptyTrash)),
              Dispatch::kHandled);
    // Emptying runs in the background, so the state may be read only after that work has finished.
    ASSERT_TRUE(desk.tk.FinishBackgroundWork());
    EXPECT_EQ(desk.app.state.TrashIsFull, 0);
    EXPECT_EQ(desk.CanColor(), PictureColor(1, false));

    // And a count outside any command is fresh again.
    desk.Trash(1);
    RefreshTrashState(desk.app);
    EXPECT_EQ(desk.app.state.TrashIsFull, 1);
}

}  // namespace
}  // namespace kelvary
