/*
 * Decides whether a rectangle shows enough on a set of screens and, if not, where to move it.
 * VisiblePlace asks MostlyVisible first, which compares the area from VisibleArea with the whole;
 * only when that fails do NearestScreen and Clamp pick a screen and a position. Areas and gaps are
 * 64-bit, but edges are added as int, so a coordinate plus its length must fit in an int.
 */
#include "desktop/can_place.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace kelvary {

namespace {

// A negative side counts as 0; otherwise two negative sides would multiply to a positive area.
std::int64_t Area(const Rect& r) {
    return std::int64_t{std::max(r.width, 0)} * std::int64_t{std::max(r.height, 0)};
}

Rect Intersection(const Rect& a, const Rect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return Rect{};
    return Rect{left, top, right - left, bottom - top};
}

// The gap between two rectangles along one axis: 0 where they overlap or touch.
std::int64_t Gap(int a_start, int a_length, int b_start, int b_length) {
    if (a_start + a_length < b_start) return std::int64_t{b_start} - (a_start + a_length);
    if (b_start + b_length < a_start) return std::int64_t{a_start} - (b_start + b_length);
    return 0;
}

// The area of the union of the parts of `r` on the screens: a few rectangles, so a sweep over
// the grid their edges make is plenty.
std::int64_t VisibleArea(const Rect& r, std::span<const Rect> screens) {
    // Summing the parts would count overlaps twice. For a 100x100 `r` with parts spanning x 0-60
    // and 40-100, the edges 0, 40, 60, 100 give columns of 4000, 2000 and 4000: 10000, not 12000.
    std::vector<Rect> parts;
    std::vector<int> xs;
    std::vector<int> ys;
    for (const Rect& screen : screens) {
        const Rect part = Intersection(r, screen);
        if (Area(part) == 0) continue;
        parts.push_back(part);
        xs.insert(xs.end(), {part.x, part.x + part.width});
        ys.insert(ys.end(), {part.y, part.y + part.height});
    }
    std::ranges::sort(xs);
    std::ranges::sort(ys);
    std::int64_t area = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const Rect cell{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]};
            // Parts that share an edge put it in the list twice, which makes cells of no width or
            // height.
            if (Area(cell) == 0) continue;
            // Every part's edges are grid lines, so a cell lies wholly inside or wholly outside
            // each part; any overlap means it is fully covered.
            const bool covered = std::ranges::any_of(
                parts, [&cell](const Rect& part) { return Area(Intersection(cell, part)) > 0; });
            if (covered) area += Area(cell);
        }
    }
    return area;
}

int Clamp(int value, int low, int length, int inner) {
    // The outer max lets the low edge win when `inner` exceeds `length`: value 50, low 0, length
    // 100, inner 130 gives min -30, then 0.
    return std::max(low, std::min(value, low + length - inner));
}

}  // namespace

int NearestScreen(const Rect& r, std::span<const Rect> screens) {
    int best = -1;
    std::int64_t best_shown = 0;
    std::int64_t best_gap = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const Rect& screen = screens[i];
        // A screen of no size holds nothing.
        if (Area(screen) == 0) continue;
        const std::int64_t shown = Area(Intersection(r, screen));
        const std::int64_t dx = Gap(r.x, r.width, screen.x, screen.width);
        const std::int64_t dy = Gap(r.y, r.height, screen.y, screen.height);
        // The squared distance orders screens as the distance would, without a root.
        const std::int64_t gap = dx * dx + dy * dy;
        // Strict comparisons keep the earlier screen on a tie. The gap decides only while neither
        // screen shows any of `r`.
        if (best < 0 || shown > best_shown || (best_shown == 0 && shown == 0 && gap < best_gap)) {
            best = static_cast<int>(i);
            best_shown = shown;
            best_gap = gap;
        }
    }
    return best;
}

bool MostlyVisible(const Rect& r, std::span<const Rect> screens) {
    // Doubling avoids the rounding of a halved area: 2 of 5 pixels is 4 < 5, so not enough.
    // Exactly half passes, and so does a rectangle of no area.
    return 2 * VisibleArea(r, screens) >= Area(r);
}

Rect VisiblePlace(const Rect& can, std::span<const Rect> screens) {
    if (MostlyVisible(can, screens)) return can;
    const int nearest = NearestScreen(can, screens);
    if (nearest < 0) return can;
    const Rect& screen = screens[static_cast<std::size_t>(nearest)];
    return Rect{Clamp(can.x, screen.x, screen.width, can.width),
                Clamp(can.y, screen.y, screen.height, can.height), can.width, can.height};
}

}  // namespace kelvary
