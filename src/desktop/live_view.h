#pragma once
// The can follows every trash while it is shown, whoever changes it: the file manager, `gio`,
// `trash-put`, a volume plugged in or pulled out. Each trash's files/ folder and the mount table
// are watched by the kernel, so nothing runs while nothing changes. A change arms a count one
// second later unless one is armed already: a burst of thousands of changes costs about one count
// a second, and the last change is always followed by one. What that count does to the can is
// the can's own (HandleTrashChangeRecount, desktop_trash.h).

#include "core/app.h"

namespace kelvary {

// Watches the trash folders there are now (again: the set changes as trashes and volumes come
// and go). Called whenever the can has been built.
void FollowTrashFolders(App& app);
// Stops watching, and drops a count that was due. Called when the can is hidden.
void StopFollowingTrashFolders(App& app);

// EventTrashFoldersChanged: arms the delayed count (EventTrashChangeRecount) unless it is armed.
void HandleTrashFoldersChanged(App& app);

}  // namespace kelvary
