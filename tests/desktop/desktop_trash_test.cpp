/*
 * Drives the desktop can through its whole life on the headless toolkit: loading pictures,
 * opening, placing, clicking, emptying, toggling and redrawing. Tests build their own CanDesk, set
 * the state or stored settings, call the drawing functions or dispatch events, then read back the
 * window, its pixels and the settings. Window moves reach the settings through queued events, so a
 * test runs DispatchQueued before it checks a stored place, and holds it back where the moment
 * before matters. The pictures are plain colours, so one pixel tells which style and fullness is
 * shown.
 */
#include "desktop/desktop_trash.h"

#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "desktop/can_desk.h"
#include "desktop/fullness.h"
#include "desktop/icon_catalogue.h"
#include "desktop/trash_popup.h"

namespace kelvary {
namespace {

using testing::CanDesk;
using testing::PictureColor;
using testing::WritePicture;

// ---- Pictures ---------------------------------------------------------------------------------

TEST(Catalogue, LoadsEveryStyleInItsSlotAndLeavesMissingFilesEmpty) {
    // CanDesk has already written a picture for each built-in style, so deleting one file before
    // the load leaves exactly one gap. The other slots must still get their own pictures, not ones
    // shifted by the missing file.
    CanDesk desk;
    std::remove((desk.app.state.ResourceFolder + "wood_full.png").c_str());
    LoadIconCatalogue(desk.app);
    for (int style = 1; style <= 8; ++style) {
        for (bool full : {false, true}) {
            const int image = StyleImage(style, full);
            if (style == 5 && full) {
                EXPECT_FALSE(desk.tk.ImageExists(image));
                continue;
            }
            ASSERT_TRUE(desk.tk.ImageExists(image)) << image;
            // One pixel near the corner is enough, because the pictures are of one colour and that
            // colour differs by style and by fullness.
            EXPECT_EQ(desk.tk.ImagePixel(image, 3, 3), PictureColor(style, full)) << image;
        }
    }
    // No custom pair: nothing loaded, nothing said.
    EXPECT_FALSE(desk.tk.ImageExists(StyleImage(kCustomStyle, false)));
    EXPECT_FALSE(desk.tk.ImageExists(StyleImage(kCustomStyle, true)));
    EXPECT_TRUE(desk.tk.boxes().empty());
}

TEST(Catalogue, PixelSizeWinsAndStraightAlphaIsKept) {
    CanDesk desk;
    // 512 pixels that call themselves 256 points: a 512-pixel picture, so no custom picture.
    QImage big(512, 512, QImage::Format_ARGB32);
    // Alpha 128 with unequal channels shows up a premultiplied copy: red 200 would then be read as
    // about 100.
    big.fill(qRgba(200, 100, 50, 128));
    // 3780 dots per metre is about 96 dpi, so twice that marks the file as a double-density
    // picture, which Qt could take to be half its size in points.
    big.setDotsPerMeterX(2 * 3780);
    big.setDotsPerMeterY(2 * 3780);
    const std::string path = desk.home.path() + "big.png";
    ASSERT_TRUE(big.save(QString::fromStdString(path), "PNG"));
    LoadIconImage(desk.tk, 700, path);
    ASSERT_TRUE(desk.tk.ImageExists(700));
    EXPECT_EQ(desk.tk.ImageWidth(700), 512);
    EXPECT_EQ(desk.tk.ImageHeight(700), 512);
    // Half-transparent orange stays orange: no darkening by premultiplied alpha.
    EXPECT_EQ(desk.tk.ImagePixel(700, 10, 10), qRgba(200, 100, 50, 128));

    // A path with no file and a file that is no picture end alike: the slot stays empty.
    LoadIconImage(desk.tk, 701, desk.home.path() + "missing.png");
    EXPECT_FALSE(desk.tk.ImageExists(701));
    LoadIconImage(desk.tk, 702, desk.home.Write("junk.png", "not a picture"));
    EXPECT_FALSE(desk.tk.ImageExists(702));
}

TEST(Picture, EachStyleShowsItsOwnPictureForTheFullness) {
    for (int style = 1; style <= 8; ++style) {
        for (bool full : {false, true}) {
            // A fresh desk for each pair of style and fullness, so no picture left from the last
            // round can pass for the right one.
            CanDesk desk;
            LoadIconCatalogue(desk.app);
            // The real Trash and the flag in the state are made to agree, so the expected picture
            // is the same whether the drawing goes by the flag or counts again.
            if (full) desk.Trash(1);
            desk.app.state.DeskTrashIconStyle = static_cast<std::uint8_t>(style);
            desk.app.state.TrashIsFull = full ? 1 : 0;
            RebuildDesktopTrash(desk.app);
            EXPECT_EQ(desk.CanColor(), PictureColor(style, full)) << style << " " << full;
            EXPECT_EQ(desk.app.state.DeskTrashIconStyle, style);
        }
    }
}

// Two results are kept apart here: what the can shows, which is the system picture in all these
// cases, and which style stays chosen. A built-in style that cannot show, or a number out of
// range, is replaced by 0 in both the state and the settings, while the custom style 9 stays
// chosen.
TEST(Picture, AStyleThatCannotShowFallsBackToTheSystemPicture) {
    struct Case {
        const char* what;
        int style;
        bool full;
        int custom_side;  // 0: no custom pictures written
        bool remove_catalogue_file;
        int stored;  // the user's own pair may be fixed: its choice is kept
    };
    // The custom pair is judged as a whole. With a full picture of 300 x 300, the empty can falls
    // back too, although its own picture has the right 256 x 256.
    const std::vector<Case> cases = {
        {"catalogue file missing at start-up", 4, false, 0, true, 0},
        {"custom pair missing", 9, false, 0, false, 9},
        {"custom full picture of 300 x 300", 9, true, 300, false, 9},
        {"custom full picture of 300 x 300, the can empty", 9, false, 300, false, 9},
        {"out of range", 12, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        CanDesk desk;
        if (c.remove_catalogue_file) {
            std::remove((desk.app.state.ResourceFolder + "alt_trash3_empty.png").c_str());
        }
        if (c.custom_side > 0) {
            // The empty picture is written at the accepted size each time, so the full one alone
            // makes the pair unusable.
            WritePicture(CustomPicturePath(desk.home.path(), false), 256, 256, 0xFF00FF00);
            WritePicture(CustomPicturePath(desk.home.path(), true), c.custom_side, c.custom_side,
                         0xFF00FF00);
        }
        LoadIconCatalogue(desk.app);
        if (c.full) desk.Trash(1);
        desk.app.state.DeskTrashIconStyle = static_cast<std::uint8_t>(c.style);
        // The style is stored as well as set, so the check on the settings below can tell a kept
        // choice from one that was put back to 0.
        StoreByte(desk.app.defaults, key::DeskTrashIconStyle, desk.app.state.DeskTrashIconStyle);
        desk.app.state.TrashIsFull = c.full ? 1 : 0;
        RebuildDesktopTrash(desk.app);
        // The fallback keeps the fullness: a full can shows the full system picture, not the empty
        // one.
        EXPECT_EQ(desk.CanColor(), PictureColor(kSystemStyle, c.full)) << c.what;
        EXPECT_EQ(desk.app.state.DeskTrashIconStyle, c.stored) << c.what;
        EXPECT_EQ(desk.Stored(key::DeskTrashIconStyle), c.stored) << c.what;
        // The style shown is asked for separately, because with the custom style it differs from
        // the chosen one: 0 is on the desktop while 9 stays in the state.
        EXPECT_EQ(CanStyleShown(desk.app), kSystemStyle) << c.what;
        // The unusable custom pair is freed until it is read again; the system picture is not
        // kept either.
        EXPECT_FALSE(desk.tk.ImageExists(StyleImage(kCustomStyle, false))) << c.what;
        EXPECT_FALSE(desk.tk.ImageExists(StyleImage(kCustomStyle, true))) << c.what;
        EXPECT_FALSE(desk.tk.ImageExists(StyleImage(kSystemStyle, c.full))) << c.what;
    }
}

TEST(Picture, ACustomPairOf256Shows) {
    CanDesk desk;
    WritePicture(CustomPicturePath(desk.home.path(), false), 256, 256, 0xFF0000FF);
    WritePicture(CustomPicturePath(desk.home.path(), true), 256, 256, 0xFF00FF00);
    LoadIconCatalogue(desk.app);
    // A full can comes first and is then emptied, so both pictures of the pair are seen from a
    // single load of the catalogue.
    desk.Trash(1);
    desk.app.state.DeskTrashIconStyle = kCustomStyle;
    desk.app.state.TrashIsFull = 1;
    RebuildDesktopTrash(desk.app);
    EXPECT_EQ(desk.CanColor(), 0xFF00FF00u);
    ASSERT_TRUE(desk.app.trash.Empty().failures.empty());
    desk.app.state.TrashIsFull = 0;
    // Reopening is enough to change the picture; the catalogue is not read again, so the empty
    // picture must still be held from the first load.
    ReopenDesktopTrash(desk.app);
    EXPECT_EQ(desk.CanColor(), 0xFF0000FFu);
    EXPECT_EQ(desk.app.state.DeskTrashIconStyle, kCustomStyle);
}

TEST(Picture, StyleZeroIsTheIconThemesPairElseTheBundledOne) {
    for (bool themed : {true, false}) {
        for (bool full : {false, true}) {
            CanDesk desk;
            if (themed) {
                // Just the icon name that fits the fullness is registered, so asking the theme for
                // the wrong one of the two would not give this colour. The picture is 48 x 48,
                // which also shows that the 256-pixel rule for custom pictures does not apply to
                // the theme's.
                const std::string file = desk.home.path() + "theme.png";
                WritePicture(file, 48, 48, 0xFF123456);
                desk.tk.SetThemeIcon(full ? "user-trash-full" : "user-trash", file);
            }
            LoadIconCatalogue(desk.app);
            if (full) desk.Trash(1);
            desk.app.state.DeskTrashIconStyle = kSystemStyle;
            desk.app.state.TrashIsFull = full ? 1 : 0;
            RebuildDesktopTrash(desk.app);
            EXPECT_EQ(desk.CanColor(), themed ? 0xFF123456u : PictureColor(kSystemStyle, full))
                << themed << full;
            EXPECT_EQ(desk.app.state.DeskTrashIconStyle, kSystemStyle);
        }
    }
}

// ---- The window -------------------------------------------------------------------------------

TEST(Window, SizesFollowTheTableAndTheSmallestHasNoBadgeFont) {
    // The index is a position in a table, not an order of size: 0 is 96 pixels, while 4, the last,
    // is the smallest at 64. That one has no room for the count, hence no badge font.
    const std::vector<std::pair<int, int>> sizes = {{0, 96}, {1, 128}, {2, 160}, {3, 192}, {4, 64}};
    for (const auto& [index, pixels] : sizes) {
        CanDesk desk;
        LoadIconCatalogue(desk.app);
        desk.app.state.DeskTrashIconSize = static_cast<std::uint8_t>(index);
        RebuildDesktopTrash(desk.app);
        const auto* can = desk.tk.FindWindow(DesktopTrashWindow);
        ASSERT_NE(can, nullptr);
        EXPECT_EQ(can->frame.width, pixels);
        EXPECT_EQ(can->frame.height, pixels);
        // The window and the composed picture must have the same side, although the source
        // pictures are 32 x 32.
        EXPECT_EQ(desk.tk.ImageWidth(EmptyCanImage), pixels);
        EXPECT_EQ(desk.tk.FontExists(BadgeFont), index != 4) << index;
    }
    // An edited size index keeps the size from before (none before any valid one).
    CanDesk desk;
    // On a desk where nothing was drawn yet, index 7 leaves the size at 0. Index 2 then sets 160,
    // and the invalid 9 after it keeps 160.
    desk.app.state.DeskTrashIconSize = 7;
    RebuildDesktopTrash(desk.app);
    EXPECT_EQ(desk.app.state.DeskTrashPixelSize, 0);
    desk.app.state.DeskTrashIconSize = 2;
    ReopenDesktopTrash(desk.app);
    desk.app.state.DeskTrashIconSize = 9;
    ReopenDesktopTrash(desk.app);
    EXPECT_EQ(desk.app.state.DeskTrashPixelSize, 160);
}

TEST(Window, IsTheBorderlessCanOnTheChosenLevelTakingDrops) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    RebuildDesktopTrash(desk.app);
    const auto* can = desk.tk.FindWindow(DesktopTrashWindow);
    ASSERT_NE(can, nullptr);
    EXPECT_EQ(can->flags, 193u);
    EXPECT_TRUE(can->visible);
    EXPECT_TRUE(can->on_top);
    EXPECT_TRUE(can->drop_enabled);
    // The window holds the composed picture's slot, not a catalogue slot, so the catalogue
    // pictures can outlive the window.
    EXPECT_EQ(can->can_image, EmptyCanImage);
    // Shown quietly unless the user asked for it in Kelvary's menu.
    EXPECT_EQ(desk.tk.KeyWindow(), kNone);
    EXPECT_EQ(desk.tk.front_requests(), 0);

    // The level is read again on each reopening, so a changed StickyTrashWin needs no closing of
    // the window.
    desk.app.state.StickyTrashWin = 0;
    ReopenDesktopTrash(desk.app);
    EXPECT_FALSE(desk.tk.FindWindow(DesktopTrashWindow)->on_top);

    // The can is closed first so that the next call really opens it. One front request in total
    // then means that the quiet opening and the reopening above made none.
    CloseDesktopTrash(desk.app);
    RebuildDesktopTrash(desk.app, CanActivation::kActivate);
    EXPECT_EQ(desk.tk.KeyWindow(), DesktopTrashWindow);
    EXPECT_EQ(desk.tk.front_requests(), 1);
}

// Separates what belongs to one opening of the can from what outlasts it. The composed picture,
// the badge font and the recount timer go with the window; the catalogue and the popup menu stay,
// ready for the next opening.
TEST(Window, CloseFreesItsPicturesAndFontButKeepsTheCatalogueAndMenu) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    RebuildDesktopTrash(desk.app);
    ASSERT_TRUE(desk.tk.MenuExists(TrashPopupMenu));
    CloseDesktopTrash(desk.app);
    EXPECT_FALSE(desk.tk.WindowExists(DesktopTrashWindow));
    EXPECT_FALSE(desk.tk.ImageExists(EmptyCanImage));
    EXPECT_FALSE(desk.tk.FontExists(BadgeFont));
    EXPECT_FALSE(desk.tk.RunLoopTimerActive(RecountTimer));
    EXPECT_TRUE(desk.tk.ImageExists(FirstCatalogueImage));
    EXPECT_TRUE(desk.tk.MenuExists(TrashPopupMenu));
}

// ---- Placement --------------------------------------------------------------------------------

TEST(Placement, AStoredPlaceMostlyOnTheScreensIsKeptAndAnyOtherComesOntoTheNearestScreen) {
    // Size index 0 makes the can 96 pixels wide here, so 48 columns are half. On the 600 x 500
    // screen the place 640, 640 shows nothing and becomes 600 - 96 = 504 and 500 - 96 = 404.
    struct Case {
        const char* what;
        std::vector<Rect> screens;
        Point stored;
        Point expected;
        int screen;  // WinScrn
    };
    const std::vector<Case> cases = {
        {"first start on a large screen", {{0, 0, 1920, 1080}}, {640, 640}, {640, 640}, 0},
        {"first start on a small screen", {{0, 0, 600, 500}}, {640, 640}, {504, 404}, 0},
        {"60 of 96 columns showing at the left edge",
         {{0, 0, 1920, 1080}},
         {-36, 500},
         {-36, 500},
         0},
        {"its corner on the bottom-right edge, nothing showing",
         {{0, 0, 1920, 1080}},
         {1920, 1080},
         {1824, 984},
         0},
        {"off every screen, nearest the second",
         {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
         {3500, -500},
         {3104, 0},
         1},
        {"no screen at all: stays where it was", {}, {300, 200}, {300, 200}, 255},
    };
    for (const Case& c : cases) {
        CanDesk desk;
        // Screens and stored place are set before the can is opened, because opening is the step
        // that reads the place and brings it into sight.
        desk.tk.SetScreens(c.screens);
        desk.SetStoredPlace(c.stored.x, c.stored.y);
        LoadIconCatalogue(desk.app);
        RebuildDesktopTrash(desk.app);
        // The corrected place has to reach the state and the settings as well as the window, so
        // the queued events run before the three are compared.
        desk.DispatchQueued();
        const auto* can = desk.tk.FindWindow(DesktopTrashWindow);
        ASSERT_NE(can, nullptr) << c.what;
        EXPECT_EQ((Point{can->frame.x, can->frame.y}), c.expected) << c.what;
        EXPECT_EQ((Point{desk.app.state.WindowX, desk.app.state.WindowY}), c.expected) << c.what;
        // 255 in WinScrn means that the can is on no screen; the other values are indexes.
        EXPECT_EQ(desk.app.state.WinScrn, c.screen) << c.what;
        EXPECT_EQ((Point{static_cast<int>(desk.Stored(key::WindowX)),
                         static_cast<int>(desk.Stored(key::WindowY))}),
                  c.expected)
            << c.what;
    }
}

TEST(Placement, TheMouseScreenPrefersTheHigherIndexOnASharedEdge) {
    CanDesk desk;
    desk.tk.SetScreens({{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}});
    // x 1920 is the first column of the right screen and one past the last column of the left, so
    // it must count for the right one. 1919 still belongs to the left.
    desk.tk.SetMousePosition({1920, 500});
    EXPECT_EQ(ScreenIndexUnderMouse(desk.app), 1);
    desk.tk.SetMousePosition({1919, 500});
    EXPECT_EQ(ScreenIndexUnderMouse(desk.app), 0);
    // A mouse on neither screen gives the first one, which is different from having no screen at
    // all, where the answer is -1.
    desk.tk.SetMousePosition({9000, 500});
    EXPECT_EQ(ScreenIndexUnderMouse(desk.app), 0);
    desk.tk.SetScreens({});
    EXPECT_EQ(ScreenIndexUnderMouse(desk.app), -1);
    // For the can, no screen is 255 and not -1. The two functions mark it differently, so their
    // results must not be compared with the same constant.
    EXPECT_EQ(ScreenIndexOfCan(desk.app, Rect{0, 0, 96, 96}), 255);
}

// Its screen unplugged while the program runs: the can comes onto the screen left, and the place
// stored is that visible one, which hiding, showing and starting again keep.
TEST(Placement, AScreenThatGoesTakesNoCanWithIt) {
    CanDesk desk;
    desk.tk.SetScreens({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
    LoadIconCatalogue(desk.app);
    RebuildDesktopTrash(desk.app);
    desk.DispatchQueued();
    // At x 3150 the can shows 50 of its 96 columns on the second screen, which ends at 3200. That
    // is more than half, so it stays there with WinScrn 1.
    ASSERT_TRUE(desk.tk.DragWindow(DesktopTrashWindow, 3150, 300));
    desk.DispatchQueued();
    ASSERT_EQ(desk.Stored(key::WinScrn), 1);

    desk.tk.ChangeScreens({{0, 0, 1920, 1080}});
    desk.DispatchQueued();
    // From 3150 the can is clamped to 1920 - 96 = 1824; its height of 300 fits the remaining
    // screen and does not change.
    const Point visible{1920 - 96, 300};
    // A missing window gives -1, -1, which matches no expected place, so the test fails instead of
    // reading through a null pointer.
    auto place = [&desk] {
        const auto* can = desk.tk.FindWindow(DesktopTrashWindow);
        return can ? Point{can->frame.x, can->frame.y} : Point{-1, -1};
    };
    EXPECT_EQ(place(), visible);
    EXPECT_EQ(desk.Stored(key::WindowX), visible.x);
    EXPECT_EQ(desk.Stored(key::WindowY), visible.y);
    EXPECT_EQ(desk.Stored(key::WinScrn), 0);

    // Opening reads the stored place, so this would bring back the old 3150, or a new correction,
    // if the visible place had not been stored.
    CloseDesktopTrash(desk.app);
    RebuildDesktopTrash(desk.app);
    desk.DispatchQueued();
    EXPECT_EQ(place(), visible);

    // A screen that only changes its size moves the can when it would show less than half.
    desk.tk.ChangeScreens({{0, 0, 1280, 1024}});
    // The can at 1824 is wholly past the new right edge at 1280, so it moves to 1184.
    desk.DispatchQueued();
    EXPECT_EQ(place(), (Point{1280 - 96, 300}));
    EXPECT_EQ(desk.Stored(key::WindowX), 1280 - 96);
    // One that leaves most of it in sight does not.
    desk.tk.ChangeScreens({{0, 0, 1330, 1024}});
    desk.DispatchQueued();
    // The can covers columns 1184 to 1279, all of them on the 1330-wide screen. It must stay there
    // and not follow the right edge to 1234.
    EXPECT_EQ(place(), (Point{1280 - 96, 300}));
}

// The user's drag wins: the can stays wherever it was put, even mostly off the screens, until
// it is shown again or the screens change.
TEST(Placement, NoDrawingOfTheCanMovesItOnlyAScreenChangeOrAShowDoes) {
    CanDesk desk;
    desk.tk.SetScreens({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
    LoadIconCatalogue(desk.app);
    RebuildDesktopTrash(desk.app);
    desk.DispatchQueued();
    const auto place = [&desk] {
        const auto* can = desk.tk.FindWindow(DesktopTrashWindow);
        return Point{can->frame.x, can->frame.y};
    };

    // Dragged: every drawing that comes before the program has heard of the move (a recount,
    // the live view, an appearance change) leaves the can under the pointer.
    ASSERT_TRUE(desk.tk.DragWindow(DesktopTrashWindow, 2100, 300));
    // The hook counts moves made by the program, so the count starts again here to leave out those
    // from opening the can.
    desk.can_moves = 0;
    desk.Trash(1);
    // The queue is deliberately not run between the drag and these drawings. The settings still
    // hold the place from before the drag, and a drawing that placed the can by them would pull it
    // away from the pointer.
    RefreshAndReopenDesktopTrash(desk.app);
    HandleAppearanceOrWake(desk.app);
    ASSERT_EQ(DispatchEvent(desk.app, MakeEvent(EventTrashChangeRecount, kNone)),
              Dispatch::kHandled);
    EXPECT_EQ(place(), (Point{2100, 300}));
    EXPECT_EQ(desk.can_moves, 0);
    // Now the program hears of the drag and stores the place where the can was left all along.
    desk.DispatchQueued();
    EXPECT_EQ(desk.Stored(key::WindowX), 2100);
    EXPECT_EQ(desk.Stored(key::WindowY), 300);
    EXPECT_EQ(desk.Stored(key::WinScrn), 1);

    // Dragged almost off every screen: stored as it is, and kept by every drawing.
    ASSERT_TRUE(desk.tk.DragWindow(DesktopTrashWindow, 3170, 50));
    // At 3170 just 30 of 96 columns show, less than the half that opening asks for. Neither
    // storing the drag nor the redraw applies that rule.
    desk.DispatchQueued();
    ReopenDesktopTrash(desk.app);
    desk.DispatchQueued();
    EXPECT_EQ(place(), (Point{3170, 50}));
    EXPECT_EQ(desk.Stored(key::WindowX), 3170);
    EXPECT_EQ(desk.Stored(key::WinScrn), 1);

    // Shown again, it comes into sight.
    CloseDesktopTrash(desk.app);
    // Closing and opening does apply it, so the can comes to 3200 - 96 = 3104.
    RebuildDesktopTrash(desk.app);
    desk.DispatchQueued();
    EXPECT_EQ(place(), (Point{3200 - 96, 50}));
    EXPECT_EQ(desk.Stored(key::WindowX), 3200 - 96);

    // A bigger can is placed again: it stays while most of it shows.
    for (const auto& [from, to] : {std::pair{3050, 3050}, std::pair{3110, 3200 - 192}}) {
        // Each round goes back to 96 pixels before the drag, because the round before left the
        // size at index 3.
        desk.app.state.DeskTrashIconSize = 0;
        ReopenDesktopTrash(desk.app);
        ASSERT_TRUE(desk.tk.DragWindow(DesktopTrashWindow, from, 50));
        desk.DispatchQueued();
        desk.app.state.DeskTrashIconSize = 3;
        // A changed size makes reopening place the can again, by its new side of 192. At 3050 it
        // shows 150 columns and stays; at 3110 it shows 90, fewer than 96, and moves to 3008.
        ReopenDesktopTrash(desk.app);
        desk.DispatchQueued();
        EXPECT_EQ(place(), (Point{to, 50})) << "192 px at " << from;
        EXPECT_EQ(desk.Stored(key::WindowX), to);
    }
}

TEST(Placement, SleepStoresThePlaceAndBringsACanOffTheScreensIntoSight) {
    CanDesk desk;
    LoadIconCatalogue(desk.app);
    RebuildDesktopTrash(desk.app);
    desk.DispatchQueued();
    // The program moves the window itself here, with no drag, so the test starts from a window
    // place that differs from the stored 640, 640.
    desk.tk.MoveWindow(DesktopTrashWindow, 700, 300, kNone, kNone);
    desk.tk.SetScreens({{0, 0, 640, 480}});  // the big screen went while the can stood on it
    // The sleep event is dispatched directly, ahead of anything queued, because the place must be
    // stored and corrected by the time its handler returns. From 700 the can goes to 640 - 96 =
    // 544, and 300 stays since 300 + 96 is within 480.
    ASSERT_EQ(DispatchEvent(desk.app, MakeEvent(EventWillSleep, kNone)), Dispatch::kHandled);
    EXPECT_EQ(desk.Stored(key::WindowX), 640 - 96);
    EXPECT_EQ(desk.Stored(key::WindowY), 300);
    EXPECT_EQ(desk.Stored(key::WinScrn), 0);

    // Wake draws the can again where it stands.
    desk.DispatchQueued();
    // Waking must not apply a second correction: the can is still at 544, 300 afterwards.
    ASSERT_EQ(DispatchEvent(desk.app, MakeEvent(EventDidWake, kNone)), Dispatch::kHandled);
    const auto* can = desk.tk.FindWindow(DesktopTrashWindow);
    EXPECT_EQ((Point{can->frame.x, can->frame.y}), (Point{544, 300}));
}

// ---- Clicks and the toggle --------------------------------------------------------------------

TEST(Clicks, RightClickShowsTheMenuOnlyWithItChosenAndDoubleClickOpensOnlyWithout) {
    // RightMenu switches both clicks at once: with 1 a right click opens the menu and a double
    // click does nothing, with 0 it is the other way round.
    for (std::uint8_t right_menu : {0, 1}) {
        CanDesk desk;
        desk.app.state.RightMenu = right_menu;
        LoadIconCatalogue(desk.app);
        RebuildDesktopTrash(desk.app);
        desk.DispatchQueued();
        // Counted before either click, so a program started by the right click would be noticed
        // too.
        const std::size_t programs = desk.tk.programs().size();

        ASSERT_TRUE(desk.tk.RightClickWindow(DesktopTrashWindow));
        desk.DispatchQueued();
        EXPECT_EQ(desk.tk.popups().size(), right_menu == 1 ? 1u : 0u);
        if (right_menu == 1) {
            EXPECT_EQ(desk.tk.popups()[0].menu, TrashPopupMenu);
            // The menu opens at the mouse, which CanDesk put at 100, 100, and not at the can's
            // corner at 640, 640.
            EXPECT_EQ(desk.tk.popups()[0].at, (Point{100, 100}));
        }

        ASSERT_TRUE(desk.tk.DoubleClickWindow(DesktopTrashWindow));
        desk.DispatchQueued();
        const bool opened = desk.tk.programs().size() > programs;
        EXPECT_EQ(opened, right_menu == 0) << "RightMenu " << int{right_menu};
        if (opened) {
            EXPECT_EQ(desk.tk.programs().back().args.back(), "trash:///");
        }
    }
}

// While an empty runs in the background the can says so and still answers a drag and a right
// click; its recount comes at the end, and the tooltip goes with it.
TEST(Emptying, TheCanSaysSoAnswersMeanwhileAndIsCountedAtTheEnd) {
    CanDesk desk;
    // With ConfirmEmpty at 0 the menu event alone starts the empty, with no question in between.
    desk.app.state.ConfirmEmpty = 0;
    LoadIconCatalogue(desk.app);
    desk.Trash(3);
    RebuildDesktopTrash(desk.app);
    desk.DispatchQueued();
    const auto tooltip = [&desk] { return desk.tk.FindWindow(DesktopTrashWindow)->tooltip; };
    EXPECT_EQ(tooltip(), "");
    ASSERT_EQ(desk.app.state.TrashIsFull, 1);

    ASSERT_EQ(DispatchEvent(desk.app, MakeEvent(kind::kMenu, kNone, PopupEmpty)),
              Dispatch::kHandled);
    // The tooltip is there as soon as the dispatch returns, before any other event has run.
    EXPECT_EQ(tooltip(), "Emptying the Trash\u2026");

    // The drag and the click are handled by a plain loop over the queue. DispatchQueued would also
    // bring the background work to its end, and the can could not be observed in the middle of it.
    ASSERT_TRUE(desk.tk.DragWindow(DesktopTrashWindow, 300, 200));
    ASSERT_TRUE(desk.tk.RightClickWindow(DesktopTrashWindow));
    while (!desk.tk.queue().empty()) (void)DispatchEvent(desk.app, *desk.tk.WaitForEvent());
    EXPECT_EQ(desk.Stored(key::WindowX), 300);
    EXPECT_EQ(desk.tk.popups().size(), 1u);
    EXPECT_TRUE(desk.tk.BackgroundWorkPending()) << "its end waits for the loop to be idle";
    EXPECT_EQ(tooltip(), "Emptying the Trash\u2026") << "through every drawing of the can";

    desk.DispatchQueued();
    EXPECT_FALSE(desk.tk.BackgroundWorkPending());
    EXPECT_EQ(tooltip(), "");
    EXPECT_EQ(desk.app.state.TrashIsFull, 0);
    EXPECT_EQ(desk.CanColor(), PictureColor(1, false));
    // With nothing left to empty, the recount at the end also disables the menu's own item.
    EXPECT_FALSE(desk.tk.FindMenuItem(PopupEmpty)->enabled);
}

TEST(Toggle, MenuItemAndHotKeyShowAndHideTheCanAndStoreIt) {
    for (const Event& toggle : {MakeEvent(kind::kMenu, kNone, MenuShowDesktopTrash),
                                MakeEvent(EventHotkeyToggleDesk, kNone)}) {
        CanDesk desk;
        // Starts hidden, so the first toggle shows the can and the second, with the same event,
        // hides it.
        desk.app.state.ShowTrashOnDesk = 0;
        LoadIconCatalogue(desk.app);
        // This test makes the status menu and its item itself, because the toggle is expected to
        // set the item's check mark.
        desk.tk.CreatePopupMenu(StatusMenu);
        desk.tk.AddMenuItem(MenuShowDesktopTrash, "Show Desktop Trash\t");
        desk.Trash(3);

        ASSERT_EQ(DispatchEvent(desk.app, toggle), Dispatch::kHandled);
        EXPECT_TRUE(desk.tk.WindowExists(DesktopTrashWindow));
        EXPECT_EQ(desk.Stored(key::ShowTrashOnDesk), 1);
        EXPECT_TRUE(desk.tk.FindMenuItem(MenuShowDesktopTrash)->checked);
        // The second opening shows the fresh count: full, with its badge.
        EXPECT_EQ(desk.CanColor(), PictureColor(1, true));
        ASSERT_NE(desk.tk.FindControl(CountBadge), nullptr);
        EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "3");

        // Events left by the opening run first, so the second toggle meets a can that has settled.
        desk.DispatchQueued();
        ASSERT_EQ(DispatchEvent(desk.app, toggle), Dispatch::kHandled);
        EXPECT_FALSE(desk.tk.WindowExists(DesktopTrashWindow));
        EXPECT_EQ(desk.Stored(key::ShowTrashOnDesk), 0);
        EXPECT_FALSE(desk.tk.FindMenuItem(MenuShowDesktopTrash)->checked);
    }
}

// ---- Appearance and wake ----------------------------------------------------------------------

TEST(Appearance, RedrawsTheShownCanInPlaceAndLeavesAHiddenOneClosed) {
    for (int kind : {EventAppearanceChanged, EventDidWake}) {
        CanDesk desk;
        LoadIconCatalogue(desk.app);
        // A hidden can must not be opened by the event, nor moved, so this part runs before the
        // can has ever been shown.
        desk.app.state.ShowTrashOnDesk = 0;
        ASSERT_EQ(DispatchEvent(desk.app, MakeEvent(kind, kNone)), Dispatch::kHandled);
        EXPECT_FALSE(desk.tk.WindowExists(DesktopTrashWindow));
        EXPECT_EQ(desk.can_moves, 0);

        desk.app.state.ShowTrashOnDesk = 1;
        RebuildDesktopTrash(desk.app);
        desk.DispatchQueued();
        desk.can_moves = 0;
        // The toolkit's number for this opening of the window. Finding the same one at the end
        // shows that the redraws kept the window and did not close and open it.
        const int opening = desk.tk.FindWindow(DesktopTrashWindow)->opening;
        // Changing the style behind the can's back makes a redraw visible as a new colour. Two
        // styles in turn also show that a second event redraws as well as the first.
        for (int style : {2, 3}) {
            desk.app.state.DeskTrashIconStyle = static_cast<std::uint8_t>(style);
            ASSERT_EQ(DispatchEvent(desk.app, MakeEvent(kind, kNone)), Dispatch::kHandled);
            EXPECT_EQ(desk.CanColor(), PictureColor(style, false)) << "drawn again";
        }
        // Moves could also come from events queued by the redraws, so the queue is run before the
        // count is checked.
        desk.DispatchQueued();
        EXPECT_EQ(desk.can_moves, 0) << "where it stands";
        ASSERT_TRUE(desk.tk.WindowExists(DesktopTrashWindow));
        EXPECT_EQ(desk.tk.FindWindow(DesktopTrashWindow)->opening, opening) << "in its window";
    }
}

}  // namespace
}  // namespace kelvary
