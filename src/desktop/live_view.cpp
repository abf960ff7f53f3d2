#include "desktop/live_view.h"

#include <cstdint>
#include <memory>

#include "core/ids.h"

namespace kelvary {

namespace {

constexpr std::int64_t kDelayMs = 1000;

}  // namespace

void FollowTrashFolders(App& app) {
    // The counts of volumes that may not answer come in the background; a new one counts as a
    // change.
    app.tk.WatchFolders(app.trash.FoldersToWatch(), app.trash.environment().mountinfo,
                        app.trash.FarCountsChangedFd(), EventTrashFoldersChanged);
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

}  // namespace kelvary
