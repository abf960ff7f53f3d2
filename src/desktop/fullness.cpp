/*
 * Turns the Trash's item count into what the open can shows: the full flag, the count badge and
 * the menu's Empty item. RefreshTrashState gets the answer from CountAnswer, places the badge with
 * BadgeGeometry and ends by posting EventRecountDone. HandleRecountDone answers that event by
 * stopping the timer StartRecountTimer armed, which itself counts nothing and only posts
 * EventRecount.
 */
#include "desktop/fullness.h"

#include <cstdio>
#include <memory>
#include <string>

#include "core/ids.h"
#include "desktop/icon_catalogue.h"
#include "trash/run_script.h"
#include "trash/scripts.h"

namespace kelvary {

namespace {

constexpr int kBadgeCharacterWidth = 14;
constexpr std::uint32_t kBadgeTextColor = 0x000000;
constexpr std::uint32_t kBadgeBackground = 0xEBEBEB;
constexpr std::int64_t kRecountIntervalMs = 1000;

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

// The one place the can's count is taken.
std::string CountAnswer(App& app) {
    AppState& s = app.state;
    // A remembered answer is handed back without running the script; a fresh one is kept below for
    // the next caller.
    if (const std::optional<std::string>& known = s.TrashCount.Recall()) return *known;
    std::string answer = RunScript(app, CountTrashScript);
    if (s.TraceCan) std::fprintf(stderr, "kelvary: can counts \"%s\"\n", answer.c_str());
    s.TrashCount.Keep(answer);
    return answer;
}

}  // namespace

// For example, style 1 (x -8) at size index 0 on a 96 × 96 can with a two-digit count gives width
// 14 × 2 = 28, x = (96 - 28) / 2 - 8 = 26, y = 48 - 6 = 42 and height 12.
std::optional<Rect> BadgeGeometry(int style, int size_index, int width, int height,
                                  int text_length) {
    // Index 4, the smallest can, has no badge; the style check below keeps the table lookup in
    // range.
    if (size_index < 0 || size_index >= kSmallestSizeIndex) return {};
    if (style < 0 || style >= kStyleCount) return {};
    const BadgeFacts& facts = kCanStyles[static_cast<std::size_t>(style)].badge;
    if (!facts.shown) return {};
    const int badge_width = kBadgeCharacterWidth * text_length;
    const int y = size_index <= 1 ? facts.y : facts.y_large;
    return Rect{(width - badge_width) / 2 + facts.x, height / 2 + y, badge_width,
                BadgeHeight(size_index)};
}

int BadgeFontSize(int style, int size_index) {
    const bool narrow = style >= 0 && style < kStyleCount &&
                        kCanStyles[static_cast<std::size_t>(style)].badge.narrow;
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
    // When CountColor is not 1 or BadgeGeometry yields nothing, no label is made, but the full
    // flag and the menu item are already set and the done event still goes out.
    const std::optional<Rect> badge =
        s.CountColor == 1 ? BadgeGeometry(s.DeskTrashIconStyle, s.DeskTrashIconSize,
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
    // The first tick is due at once and only starts the second: the recount follows it.
    auto ticks = std::make_shared<int>(0);
    // The counter sits behind a pointer because the lambda's captured copies are const. Each
    // arming makes a new one, so arming again waits for two ticks afresh.
    app.tk.StartRunLoopTimer(RecountTimer, kRecountIntervalMs, [&app, ticks] {
        if (++*ticks < 2) return;
        app.tk.PostEvent(EventRecount);
        StopRecountTimer(app);
    });
}

void StopRecountTimer(App& app) {
    if (app.tk.RunLoopTimerActive(RecountTimer)) app.tk.StopRunLoopTimer(RecountTimer);
}

void HandleRecountDone(App& app) {
    StopRecountTimer(app);
}

}  // namespace kelvary
