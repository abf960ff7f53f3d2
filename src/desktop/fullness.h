#pragma once
// How full the Trash is, the item-count badge on the can, and the delayed recount after a drop.
//
// The count is taken only while the can is open. Every count that ran posts exactly one
// EventRecountDone, which disarms a pending delayed recount: a rebuild counts before it arms the
// timer, so the done event is handed out before the timer's first tick and a rebuild never leads
// to a further rebuild by itself.

#include <optional>

#include "core/app.h"
#include "toolkit/toolkit.h"

namespace kelvary {

// Where the badge of `text_length` characters goes on a can whose content is width × height
// pixels, or nothing when this style and size show no badge. x may be negative: a badge wider
// than the can is clipped by it.
std::optional<Rect> BadgeGeometry(int style, int size_index, int width, int height,
                                  int text_length);

// Counts the Trash while the can is open: TrashIsFull, the badge (made anew) and the pop-up
// menu's Empty item follow the answer. Does nothing while the can is closed.
void RefreshTrashState(App& app);

// The delayed recount: about one second after arming, EventRecount. Callers set RecountTicks to 0
// first. Arming again starts the second over.
void StartRecountTimer(App& app);
void StopRecountTimer(App& app);

// EventRecount: count, and rebuild the can so its picture follows.
void HandleRecount(App& app);
// EventRecountDone.
void HandleRecountDone(App& app);

// While one lives, the counts asked for reuse the first answer: for a routine that counts
// several times in a row, whose visible result one count decides alike. Nested scopes share the
// outermost one's answer.
class MergedTrashCounts {
public:
    explicit MergedTrashCounts(AppState& state);
    ~MergedTrashCounts();
    MergedTrashCounts(const MergedTrashCounts&) = delete;
    MergedTrashCounts& operator=(const MergedTrashCounts&) = delete;

private:
    AppState& state_;
};

}  // namespace kelvary
