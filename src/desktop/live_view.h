#pragma once
// The can follows every trash while it is shown, whoever changes it: the file manager, `gio`,
// `trash-put`, a volume plugged in or pulled out. Each trash's files/ folder and the mount table
// are watched by the kernel, so nothing runs while nothing changes. A change arms a count one
// second later unless one is armed already: a burst of thousands of changes costs about one count
// a second, and the last change is always followed by one.
//
// That count was not asked for by the user in Kelvary, so it never brings Kelvary to the front
// or takes the keyboard: the badge is redrawn where it stands, and the can is rebuilt only when
// its picture must change between empty and full.

#include "core/app.h"

namespace kelvary {

// Watches the trash folders there are now (again: the set changes as trashes and volumes come
// and go). Called whenever the can has been built.
void FollowTrashFolders(App& app);
// Stops watching, and drops a count that was due. Called when the can is hidden.
void StopFollowingTrashFolders(App& app);

// EventTrashFoldersChanged: arms the delayed count unless it is armed.
void HandleTrashFoldersChanged(App& app);
// EventTrashChangeRecount: the count, and what it changes on the can.
void HandleTrashChangeRecount(App& app);

}  // namespace kelvary
