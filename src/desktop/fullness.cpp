#include "desktop/fullness.h"

#include <cstdio>
#include <string>

#include "core/ids.h"
#include "desktop/desktop_trash.h"
#include "desktop/icon_catalogue.h"
#include "desktop/trash_popup.h"
#include "trash/run_script.h"
#include "trash/scripts.h"

namespace kelvary {

namespace {

constexpr int kBadgeCharacterWidth = 14;
constexpr std::uint32_t kBadgeTextColor = 0x000000;
constexpr std::uint32_t kBadgeBackground = 0xEBEBEB;
constexpr std::int64_t kRecountIntervalMs = 1000;

// Styles without a badge, and the ones placed apart.
constexpr int kAlleyStyle = 1;
constexpr int kGlassStyle = 3;
constexpr int kBarrelStyle = 6;

// Badge height by size index 0..3.
int BadgeHeight(int size_index) {
    switch (size_index) {
        case 2:
            return 16;
        case 3:
            return 18;
        default:
            return 12;
    }
}

std::string CountAnswer(App& app) {
    AppState& s = app.state;
    if (s.TrashCountMerging > 0 && s.MergedTrashCount) return *s.MergedTrashCount;
    std::string answer = RunScript(app, CountTrashScript);
    if (s.TraceCan) std::fprintf(stderr, "kelvary: can counts \"%s\"\n", answer.c_str());
    if (s.TrashCountMerging > 0) s.MergedTrashCount = answer;
    return answer;
}

void RecountTimerTick(App& app) {
    app.state.RecountTicks = static_cast<std::int8_t>(app.state.RecountTicks + 1);
    if (app.state.RecountTicks >= 2) {
        app.tk.PostEvent(EventRecount);
        StopRecountTimer(app);
    }
}

}  // namespace

std::optional<Rect> BadgeGeometry(int style, int size_index, int width, int height,
                                  int text_length) {
    if (size_index < 0 || size_index >= kSmallestSizeIndex || style == kGlassStyle) return {};
    if (style < 0 || style >= kStyleCount) return {};
    const int badge_width = kBadgeCharacterWidth * text_length;
    const int x0 = (width - badge_width) / 2;
    const int h2 = height / 2;
    const int badge_height = BadgeHeight(size_index);
    if (style == kAlleyStyle) return Rect{x0 - 8, h2 - 6, badge_width, badge_height};
    if (style == kBarrelStyle) {
        return Rect{x0, h2 + (size_index <= 1 ? 14 : 22), badge_width, badge_height};
    }
    return Rect{x0, h2 - 6, badge_width, badge_height};
}

void RefreshTrashState(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;
    if (!tk.WindowExists(DesktopTrashWindow)) return;

    const std::string answer = CountAnswer(app);
    if (answer == "0") {
        s.TrashIsFull = 0;
        if (s.DeskTrashIconSize != kSmallestSizeIndex) {
            if (tk.MenuExists(TrashPopupMenu)) tk.DisableMenuItem(TrashPopupMenu, PopupEmpty, true);
            if (tk.ControlExists(CountBadge)) tk.DisableControl(CountBadge, true);
        }
        tk.PostEvent(EventRecountDone);
        return;
    }

    s.TrashIsFull = 1;
    if (tk.MenuExists(TrashPopupMenu)) tk.DisableMenuItem(TrashPopupMenu, PopupEmpty, false);
    const std::optional<Rect> badge =
        s.CountColor == 1
            ? BadgeGeometry(s.DeskTrashIconStyle, s.DeskTrashIconSize,
                            tk.WindowContentWidth(DesktopTrashWindow),
                            tk.WindowContentHeight(DesktopTrashWindow),
                            static_cast<int>(answer.size()))
            : std::nullopt;
    if (badge) {
        tk.CreateTextLabel(CountBadge, DesktopTrashWindow, *badge, answer, kLabelCentered);
        tk.SetControlColor(CountBadge, ColorAttribute::kText, kBadgeTextColor);
        tk.SetControlColor(CountBadge, ColorAttribute::kBackground, kBadgeBackground);
        tk.DisableControl(CountBadge, false);
    }
    tk.PostEvent(EventRecountDone);
}

void StartRecountTimer(App& app) {
    StopRecountTimer(app);
    app.tk.StartRunLoopTimer(RecountTimer, kRecountIntervalMs, [&app] { RecountTimerTick(app); });
}

void StopRecountTimer(App& app) {
    if (app.tk.RunLoopTimerActive(RecountTimer)) app.tk.StopRunLoopTimer(RecountTimer);
}

void HandleRecount(App& app) {
    if (!app.tk.WindowExists(DesktopTrashWindow)) return;
    MergedTrashCounts merged(app.state);
    RefreshTrashState(app);
    if (app.state.ShowTrashOnDesk == 1) ReopenDesktopTrash(app);
}

void HandleRecountDone(App& app) {
    StopRecountTimer(app);
}

MergedTrashCounts::MergedTrashCounts(AppState& state) : state_(state) {
    if (state_.TrashCountMerging++ == 0) state_.MergedTrashCount.reset();
}

MergedTrashCounts::~MergedTrashCounts() {
    if (--state_.TrashCountMerging == 0) state_.MergedTrashCount.reset();
}

}  // namespace kelvary
