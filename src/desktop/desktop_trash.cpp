#include "desktop/desktop_trash.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/ids.h"
#include "desktop/can_place.h"
#include "desktop/fullness.h"
#include "desktop/icon_catalogue.h"
#include "desktop/live_view.h"
#include "desktop/trash_popup.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace kelvary {

namespace {

constexpr std::uint8_t kNoScreen = 255;
// Invisible, centred on the screen, borderless.
constexpr unsigned kCanWindowFlags =
    window_flag::kBorderless | window_flag::kCentered | window_flag::kInvisible;
// A long empty runs in the background; the can says so meanwhile.
constexpr std::string_view kEmptyingTooltip = "Emptying the Trash\u2026";

// The badge is set in the desktop's own interface font (an empty family asks for it), in bold.
constexpr std::string_view kBadgeFontFamily = "";

// The picture of the current fullness, as an image number; falls back to style 0 when the
// chosen style cannot be shown. Style 0's picture is fetched now and freed after use.
int ChoosePicture(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    const bool full = s.TrashIsFull == 1;
    const int style = s.DeskTrashIconStyle;
    if (style >= 1 && style < kCustomStyle && tk.ImageExists(StyleImage(style, full))) {
        return StyleImage(style, full);
    }
    if (style == kCustomStyle) {
        if (CustomPicturesProblem(app).empty()) return StyleImage(style, full);
        // Unusable until the pair is read again (the next start, or choosing it again). The
        // choice itself stays stored, so it comes back once the user has fixed the pictures.
        for (bool either : {false, true}) {
            if (tk.ImageExists(StyleImage(style, either))) tk.FreeImage(StyleImage(style, either));
        }
    } else {
        // Style 0 goes through the same store: each rebuild with it writes 0 again.
        s.DeskTrashIconStyle = kSystemStyle;
        StoreByte(app.defaults, key::DeskTrashIconStyle, s.DeskTrashIconStyle);
        SaveSettings(app.defaults);
    }
    (void)LoadSystemTrashPicture(app, full);
    return StyleImage(kSystemStyle, full);
}

void StorePosition(App& app) {
    const AppState& s = app.state;
    StoreShort(app.defaults, key::WindowX, s.WindowX);
    StoreShort(app.defaults, key::WindowY, s.WindowY);
    StoreByte(app.defaults, key::WinScrn, s.WinScrn);
    SaveSettings(app.defaults);
}

void SetPixelSizeFromIndex(AppState& s) {
    if (s.DeskTrashIconSize < kCanPixelSizes.size()) {
        s.DeskTrashPixelSize = kCanPixelSizes[s.DeskTrashIconSize];
    }
}

bool Contains(const Rect& r, int x, int y) {
    return r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height;
}

// The composed pictures and the badge font of one drawing of the can.
void FreeCanDrawing(App& app) {
    Toolkit& tk = app.tk;
    if (tk.ImageExists(EmptyCanImage)) tk.FreeImage(EmptyCanImage);
    if (tk.ImageExists(FullCanImage)) tk.FreeImage(FullCanImage);
    if (tk.FontExists(BadgeFont)) tk.FreeFont(BadgeFont);
}

std::vector<Rect> Screens(Toolkit& tk) {
    std::vector<Rect> screens;
    const int count = tk.ScreenCount();
    screens.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) screens.push_back(tk.ScreenRect(i));
    return screens;
}

// The can's window, were it standing at (x, y).
Rect CanRectAt(Toolkit& tk, int x, int y) {
    return Rect{x, y, tk.WindowContentWidth(DesktopTrashWindow),
                tk.WindowContentHeight(DesktopTrashWindow)};
}

// Puts the can where the placement rule says, starting from (x, y), and keeps that place in
// AppState. The window moves only when it stands elsewhere: a move that changes nothing would
// still reach the window system.
void PlaceCan(App& app, int x, int y) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    const Rect place = VisiblePlace(CanRectAt(tk, x, y), Screens(tk));
    if (tk.WindowX(DesktopTrashWindow) != place.x || tk.WindowY(DesktopTrashWindow) != place.y) {
        tk.MoveWindow(DesktopTrashWindow, place.x, place.y, kNone, kNone);
    }
    s.WindowX = static_cast<std::int16_t>(place.x);
    s.WindowY = static_cast<std::int16_t>(place.y);
    s.WinScrn = ScreenIndexOfCan(app, place);
}

void TellFollowers(App& app, bool shown) {
    if (app.follow_can) app.follow_can(app, shown);
}

// The can follows every trash (live_view.h), also while a box is open: a box (an error, About)
// may stay open for long, and the can keeps showing the Trash as it is meanwhile. The box's own
// text stays as it was written.
void FollowTrash(App& app) {
    FollowTrashFolders(app);
    app.tk.ContinueDuringBoxes({EventTrashFoldersChanged, EventTrashChangeRecount},
                               {TrashChangeTimer}, [&app](const Event& event) {
                                   TrashCountMemory::Handling handling(app.state.TrashCount);
                                   if (event.kind == EventTrashFoldersChanged) {
                                       HandleTrashFoldersChanged(app);
                                   } else {
                                       HandleTrashChangeRecount(app);
                                   }
                               });
}

// The can where it stands now, kept in sight, and that place stored: for changes of the
// screens, which may leave it where nobody sees it or shift the coordinates under it.
void KeepCanInSight(App& app) {
    Toolkit& tk = app.tk;
    SetPixelSizeFromIndex(app.state);
    PlaceCan(app, tk.WindowX(DesktopTrashWindow), tk.WindowY(DesktopTrashWindow));
    StorePosition(app);
}

}  // namespace

void RebuildDesktopTrash(App& app, CanActivation activation) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    if (s.ShowTrashOnDesk == 0) {
        CloseDesktopTrash(app);
        StopFollowingTrashFolders(app);
        TellFollowers(app, false);
        return;
    }
    if (s.ShowTrashOnDesk != 1) return;

    SetPixelSizeFromIndex(s);
    if (s.TraceCan) std::fputs("kelvary: can built\n", stderr);
    const int side = s.DeskTrashPixelSize;
    const bool opening = !tk.WindowExists(DesktopTrashWindow);
    bool resized = false;
    if (opening) {
        if (activation == CanActivation::kActivate) tk.BringApplicationToFront();
        tk.OpenWindow(DesktopTrashWindow, 0, 0, side, side, "", kCanWindowFlags);
        tk.EnableFileDrop(DesktopTrashWindow);
    } else {
        // The same window, drawn again: a new window would come up above the user's windows
        // and take the keyboard, and the one under the pointer would change.
        FreeCanDrawing(app);
        if (tk.ControlExists(CountBadge)) tk.FreeControl(CountBadge);
        if (tk.WindowContentWidth(DesktopTrashWindow) != side ||
            tk.WindowContentHeight(DesktopTrashWindow) != side) {
            tk.MoveWindow(DesktopTrashWindow, kNone, kNone, side, side);
            resized = true;
        }
    }
    if (s.StickyTrashWin == 1) {
        tk.KeepWindowOnTop(DesktopTrashWindow, true);
    } else if (s.StickyTrashWin == 0) {
        tk.KeepWindowOnTop(DesktopTrashWindow, false);
    }

    const int picture = ChoosePicture(app);
    const int composed = s.TrashIsFull == 1 ? FullCanImage : EmptyCanImage;
    tk.CreateImage(composed, side, side);
    tk.DrawImageScaled(composed, picture, Rect{0, 0, side, side});
    if (picture == StyleImage(kSystemStyle, s.TrashIsFull == 1)) tk.FreeImage(picture);
    tk.StyleCanWindow(DesktopTrashWindow, composed);
    ShowEmptyingOnCan(app);

    if (opening) {
        // Placed before it shows, so the can never flashes in the middle of the screen first.
        PlaceCan(app, static_cast<std::int16_t>(app.defaults.IntegerForKey(key::WindowX)),
                 static_cast<std::int16_t>(app.defaults.IntegerForKey(key::WindowY)));
    } else if (resized) {
        // A bigger can may now reach past the screen's edge.
        PlaceCan(app, tk.WindowX(DesktopTrashWindow), tk.WindowY(DesktopTrashWindow));
    }
    // Any other drawing leaves the can where it stands: the user may be dragging it right now,
    // and the stored place is only as fresh as the last move event handled.
    if (opening && activation == CanActivation::kActivate) {
        tk.SetWindowHidden(DesktopTrashWindow, false);
    } else if (opening) {
        tk.ShowWindowWithoutFocus(DesktopTrashWindow);
    }

    const int points = BadgeFontSize(s.DeskTrashIconStyle, s.DeskTrashIconSize);
    if (points > 0) {
        tk.LoadFont(BadgeFont, kBadgeFontFamily, points, true);
        tk.SetDefaultControlFont(BadgeFont);
    }

    // This count stands in for one that a change made by another program had armed.
    tk.StopRunLoopTimer(TrashChangeTimer);
    RefreshTrashState(app);
    RefreshTrashPopup(app);
    StartRecountTimer(app);
    FollowTrash(app);

    TellFollowers(app, true);
}

void CloseDesktopTrash(App& app) {
    Toolkit& tk = app.tk;
    if (!tk.WindowExists(DesktopTrashWindow)) return;
    FreeCanDrawing(app);
    StopRecountTimer(app);
    tk.CloseWindow(DesktopTrashWindow);
}

void ReopenDesktopTrash(App& app) {
    RebuildDesktopTrash(app, CanActivation::kQuiet);
}

void ToggleDesktopTrash(App& app, CanActivation activation) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    s.ShowTrashOnDesk = static_cast<std::uint8_t>(1 - s.ShowTrashOnDesk);
    tk.SetMenuItemChecked(StatusMenu, MenuShowDesktopTrash, s.ShowTrashOnDesk == 1);
    StoreByte(app.defaults, key::ShowTrashOnDesk, s.ShowTrashOnDesk);
    SaveSettings(app.defaults);

    RefreshTrashState(app);
    RebuildDesktopTrash(app, activation);
    // The opening drew the fullness known before its own count; this draws the fresh one.
    if (s.ShowTrashOnDesk == 1) ReopenDesktopTrash(app);
}

void RefreshAndReopenDesktopTrash(App& app) {
    if (app.state.ShowTrashOnDesk != 1) return;
    RefreshTrashState(app);
    ReopenDesktopTrash(app);
}

void ShowEmptyingOnCan(App& app) {
    if (!app.tk.WindowExists(DesktopTrashWindow)) return;
    app.tk.SetWindowTooltip(DesktopTrashWindow, app.state.EmptyUnderWay ? kEmptyingTooltip : "");
}

std::uint8_t ScreenIndexOfCan(App& app, const Rect& can) {
    const int screen = NearestScreen(can, Screens(app.tk));
    return screen < 0 ? kNoScreen : static_cast<std::uint8_t>(screen);
}

int ScreenIndexUnderMouse(App& app) {
    const int count = app.tk.ScreenCount();
    if (count == 0) return -1;
    const Point mouse = app.tk.MousePosition();
    for (int i = count - 1; i >= 0; --i) {
        if (Contains(app.tk.ScreenRect(i), mouse.x, mouse.y)) return i;
    }
    return 0;
}

void HandleDesktopTrashMoved(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    s.WindowX = static_cast<std::int16_t>(tk.WindowX(DesktopTrashWindow));
    s.WindowY = static_cast<std::int16_t>(tk.WindowY(DesktopTrashWindow));
    s.WinScrn = ScreenIndexOfCan(app, CanRectAt(tk, s.WindowX, s.WindowY));
    StorePosition(app);
}

void HandleDesktopTrashRightClick(App& app) {
    if (app.state.RightMenu != 1) return;
    app.tk.ShowPopupMenu(TrashPopupMenu, DesktopTrashWindow);
}

void HandleAppearanceOrWake(App& app) {
    if (app.state.ShowTrashOnDesk == 1 && app.tk.WindowExists(DesktopTrashWindow)) {
        ReopenDesktopTrash(app);
    }
}

void HandleRecount(App& app) {
    if (!app.tk.WindowExists(DesktopTrashWindow)) return;
    RefreshTrashState(app);
    if (app.state.ShowTrashOnDesk == 1) ReopenDesktopTrash(app);
}

void HandleTrashChangeRecount(App& app) {
    if (!app.tk.WindowExists(DesktopTrashWindow) || app.state.ShowTrashOnDesk != 1) return;
    // The change came after any count this event, or the one whose box is open, has made.
    app.state.TrashCount.Forget();
    const std::uint8_t was_full = app.state.TrashIsFull;
    RefreshTrashState(app);
    if (app.state.TrashIsFull != was_full) {
        ReopenDesktopTrash(app);
    } else {
        // A volume that came or went changes the folders to watch.
        FollowTrash(app);
    }
    RefreshTrashPopup(app);
}

void HandleWillSleep(App& app) {
    if (!app.tk.WindowExists(DesktopTrashWindow)) return;
    KeepCanInSight(app);
}

void HandleScreensChanged(App& app) {
    if (!app.tk.WindowExists(DesktopTrashWindow)) return;
    KeepCanInSight(app);
}

}  // namespace kelvary
