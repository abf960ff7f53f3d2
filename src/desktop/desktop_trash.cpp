#include "desktop/desktop_trash.h"

#include <cstdio>
#include <string_view>

#include "core/ids.h"
#include "desktop/fullness.h"
#include "desktop/icon_catalogue.h"
#include "desktop/live_view.h"
#include "desktop/trash_popup.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "toolkit/files.h"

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

// The narrow styles whose badge is a point smaller.
constexpr int kBarrelStyle = 6;
constexpr int kOutdoorStyle = 7;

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
        (void)SynchronizeSettings(app.defaults);
    }
    (void)LoadSystemTrashPicture(app, full);
    return StyleImage(kSystemStyle, full);
}

void StorePosition(App& app) {
    const AppState& s = app.state;
    StoreShort(app.defaults, key::WindowX, s.WindowX);
    StoreShort(app.defaults, key::WindowY, s.WindowY);
    StoreByte(app.defaults, key::WinScrn, s.WinScrn);
    (void)SynchronizeSettings(app.defaults);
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

void PlaceDesktopTrash(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    s.WindowX = static_cast<std::int16_t>(app.defaults.IntegerForKey(key::WindowX));
    s.WindowY = static_cast<std::int16_t>(app.defaults.IntegerForKey(key::WindowY));
    s.WinScrn = ScreenIndexOfPoint(app, s.WindowX, s.WindowY);
    tk.MoveWindow(DesktopTrashWindow, s.WindowX, s.WindowY, kNone, kNone);
    if (s.WinScrn == kNoScreen) PlaceAtMouseScreenCorner(app);
}

}  // namespace

int BadgeFontSize(int style, int size_index) {
    const bool narrow = style == kBarrelStyle || style == kOutdoorStyle;
    switch (size_index) {
        case 0:
        case 1:
            return narrow ? 9 : 10;
        case 2:
            return narrow ? 11 : 12;
        case 3:
            return narrow ? 12 : 13;
        default:
            return 0;
    }
}

void RebuildDesktopTrash(App& app, CanActivation activation) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    if (s.ShowTrashOnDesk == 0) {
        CloseDesktopTrash(app);
        StopFollowingTrashFolders(app);
        if (tk.WindowExists(PreferencesWindow)) SetDesktopDependentControls(app, false);
        return;
    }
    if (s.ShowTrashOnDesk != 1) return;

    SetPixelSizeFromIndex(s);
    if (s.TraceCan) std::fputs("kelvary: can built\n", stderr);
    const int side = s.DeskTrashPixelSize;
    const bool opening = !tk.WindowExists(DesktopTrashWindow);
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

    // Placed before it shows, so the can never flashes in the middle of the screen first.
    PlaceDesktopTrash(app);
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
    {
        MergedTrashCounts merged(s);
        RefreshTrashState(app);
        RefreshTrashPopup(app);
    }
    s.RecountTicks = 0;
    StartRecountTimer(app);
    FollowTrashFolders(app);

    if (tk.WindowExists(PreferencesWindow)) SetDesktopDependentControls(app, true);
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
    (void)SynchronizeSettings(app.defaults);

    if (tk.WindowExists(PreferencesWindow)) {
        if (s.ShowTrashOnDesk == 0) SetDesktopDependentControls(app, false);
        if (s.ShowTrashOnDesk == 1) SetDesktopDependentControls(app, true);
    }
    MergedTrashCounts merged(s);
    RefreshTrashState(app);
    RebuildDesktopTrash(app, activation);
    // The opening drew the fullness known before its own count; this draws the fresh one.
    if (s.ShowTrashOnDesk == 1) ReopenDesktopTrash(app);
}

void RefreshAndReopenDesktopTrash(App& app) {
    if (app.state.ShowTrashOnDesk != 1) return;
    MergedTrashCounts merged(app.state);
    RefreshTrashState(app);
    ReopenDesktopTrash(app);
}

void ShowEmptyingOnCan(App& app) {
    if (!app.tk.WindowExists(DesktopTrashWindow)) return;
    app.tk.SetWindowTooltip(DesktopTrashWindow, app.state.EmptyUnderWay ? kEmptyingTooltip : "");
}

std::uint8_t ScreenIndexOfPoint(App& app, int x, int y) {
    const int count = app.tk.ScreenCount();
    for (int i = 0; i < count; ++i) {
        if (Contains(app.tk.ScreenRect(i), x, y)) return static_cast<std::uint8_t>(i);
    }
    return kNoScreen;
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

void PlaceAtMouseScreenCorner(App& app) {
    AppState& s = app.state;
    const int under_mouse = ScreenIndexUnderMouse(app);
    // With no screen at all there is no corner: the can keeps the place the user gave it, where
    // the screens will show it again when they come back as they were.
    if (under_mouse < 0) return;
    const Rect screen = app.tk.ScreenRect(under_mouse);
    const int x = screen.x + screen.width - s.DeskTrashPixelSize;
    const int y = screen.y + screen.height - s.DeskTrashPixelSize;
    app.tk.MoveWindow(DesktopTrashWindow, x, y, kNone, kNone);
    s.WindowX = static_cast<std::int16_t>(x);
    s.WindowY = static_cast<std::int16_t>(y);
}

void SetDesktopDependentControls(App& app, bool shown) {
    Toolkit& tk = app.tk;
    for (int control : {SizeCombo, OnTopCheck, ConfirmCheck, RightClickCheck, StyleCombo,
                        CustomSoundCheck, SelectSoundButton, CountsCheck}) {
        tk.DisableControl(control, !shown);
    }
    if (!shown) {
        tk.DisableControl(PlaySoundButton, true);
        return;
    }
    SetSoundControls(app);
}

void SetSoundControls(App& app) {
    Toolkit& tk = app.tk;
    const AppState& s = app.state;
    if (s.CustomSound == 1) {
        tk.SetControlState(CustomSoundCheck, 1);
        tk.DisableControl(SelectSoundButton, false);
        const bool playable = !s.SfxAppName.empty() && FileSize(s.SfxAppName) != kFileMissing;
        tk.DisableControl(PlaySoundButton, !playable);
    } else if (s.CustomSound == 0) {
        tk.SetControlState(CustomSoundCheck, 0);
        tk.DisableControl(SelectSoundButton, true);
        tk.DisableControl(PlaySoundButton, true);
    }
}

void HandleDesktopTrashMoved(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    s.WindowX = static_cast<std::int16_t>(tk.WindowX(DesktopTrashWindow));
    s.WindowY = static_cast<std::int16_t>(tk.WindowY(DesktopTrashWindow));
    s.WinScrn = ScreenIndexOfPoint(app, s.WindowX, s.WindowY);
    if (s.WinScrn == kNoScreen) s.WinScrn = static_cast<std::uint8_t>(ScreenIndexUnderMouse(app));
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

void HandleWillSleep(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    if (!tk.WindowExists(DesktopTrashWindow)) return;
    s.WindowX = static_cast<std::int16_t>(tk.WindowX(DesktopTrashWindow));
    s.WindowY = static_cast<std::int16_t>(tk.WindowY(DesktopTrashWindow));
    s.WinScrn = ScreenIndexOfPoint(app, s.WindowX, s.WindowY);
    if (s.WinScrn == kNoScreen) {
        s.WinScrn = static_cast<std::uint8_t>(ScreenIndexUnderMouse(app));
        SetPixelSizeFromIndex(s);
        PlaceAtMouseScreenCorner(app);
    }
    StorePosition(app);
}

}  // namespace kelvary
