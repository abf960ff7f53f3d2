#include "desktop/live_view.h"

#include <cstdint>
#include <memory>

#include "core/ids.h"
#include "desktop/desktop_trash.h"
#include "desktop/fullness.h"
#include "desktop/trash_popup.h"

namespace kelvary {

namespace {

constexpr std::int64_t kDelayMs = 1000;

}  // namespace

void FollowTrashFolders(App& app) {
    // The counts of volumes that may not answer come in the background; a new one counts as a
    // change.
    app.tk.WatchFolders(app.trash.FoldersToWatch(), app.trash.environment().mountinfo,
                        app.trash.FarCountsChangedFd(), EventTrashFoldersChanged);
    // A box (an error, About) may stay open for long; the can keeps showing the Trash as it is
    // meanwhile. The box's own text stays as it was written.
    app.tk.ContinueDuringBoxes({EventTrashFoldersChanged, EventTrashChangeRecount},
                               {TrashChangeTimer}, [&app](const Event& event) {
                                   if (event.kind == EventTrashFoldersChanged) {
                                       HandleTrashFoldersChanged(app);
                                   } else {
                                       HandleTrashChangeRecount(app);
                                   }
                               });
}

void StopFollowingTrashFolders(App& app) {
    app.tk.StopWatchingFolders();
    app.tk.StopRunLoopTimer(TrashChangeTimer);
}

void HandleTrashFoldersChanged(App& app) {
    Toolkit& tk = app.tk;
    if (!tk.WindowExists(DesktopTrashWindow) || tk.RunLoopTimerActive(TrashChangeTimer)) return;
    // The first tick is due at once and only starts the second: the count follows it.
    auto ticks = std::make_shared<int>(0);
    tk.StartRunLoopTimer(TrashChangeTimer, kDelayMs, [&tk, ticks] {
        if (++*ticks < 2) return;
        tk.PostEvent(EventTrashChangeRecount);
        tk.StopRunLoopTimer(TrashChangeTimer);
    });
}

void HandleTrashChangeRecount(App& app) {
    if (!app.tk.WindowExists(DesktopTrashWindow) || app.state.ShowTrashOnDesk != 1) return;
    MergedTrashCounts merged(app.state);
    // A change came after any count that an open box's handler may still be sharing.
    app.state.MergedTrashCount.reset();
    const std::uint8_t was_full = app.state.TrashIsFull;
    RefreshTrashState(app);
    if (app.state.TrashIsFull != was_full) {
        ReopenDesktopTrash(app);
    } else {
        // A volume that came or went changes the folders to watch.
        FollowTrashFolders(app);
    }
    RefreshTrashPopup(app);
}

}  // namespace kelvary
