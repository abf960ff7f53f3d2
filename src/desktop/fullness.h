#pragma once
// How full the Trash is, the item-count badge on the can, and the delayed recount after a drop.
//
// The count is taken only while the can is open, at most once for each event the program handles
// (core/trash_count_memory.h). Every count that ran posts exactly one EventRecountDone, which
// disarms a pending delayed recount: a rebuild counts before it arms the timer, so the done event
// is handed out before the timer's first tick and a rebuild never leads to a further rebuild by
// itself.

#include <optional>

#include "core/app.h"
#include "toolkit/toolkit.h"

namespace kelvary {

// Where the badge of `text_length` characters goes on a can whose content is width × height
// pixels, or nothing when this style and size show no badge. x may be negative: a badge wider
// than the can is clipped by it.
std::optional<Rect> BadgeGeometry(int style, int size_index, int width, int height,
                                  int text_length);
// The badge font's size for a style and size index; 0 when that size loads no font.
int BadgeFontSize(int style, int size_index);

// Counts the Trash while the can is open: TrashIsFull, the badge (made anew) and the pop-up
// menu's Empty item follow the answer. Does nothing while the can is closed.
void RefreshTrashState(App& app);

// The delayed recount posts EventRecount about one second after it is armed. Arming it again
// starts that second over.
void StartRecountTimer(App& app);
void StopRecountTimer(App& app);
// Handles EventRecountDone: a count has just run, so a delayed recount still pending is not needed.
void HandleRecountDone(App& app);

}  // namespace kelvary
