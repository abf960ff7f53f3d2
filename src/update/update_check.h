#pragma once
// The update check: the version file is fetched and read inside the menu handler, and the answer
// reaches the user through a program event whose handler shows the alert.

#include "core/app.h"

namespace kelvary {

// "Check for Update" (status menu item 12). Fetches the version file and posts
// EventUpdateAvailable or EventUpToDate; a failed fetch or a file that is not ours shows nothing
// and posts nothing.
void CheckForUpdate(App& app);

// EventUpdateAvailable: announces LatestVersion with its notes. "No Thanks!" forgets the
// announced version, so the next check announces it again; "Download Now" opens the download and
// keeps it, so the next check finding it answers that this version is the latest.
void ShowUpdateAvailable(App& app);

// EventUpToDate: tells that the running version is the latest.
void ShowUpToDate(App& app);

}  // namespace kelvary
