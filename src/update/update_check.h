#pragma once
// The update check: the version file is fetched on a worker thread while the loop goes on; when it
// has arrived, it is read on the loop's thread and the answer reaches the user through a program
// event whose handler shows the alert.

#include "core/app.h"
#include "toolkit/http.h"

namespace kelvary {

// "Check for Update" (status menu item 12). Starts fetching the version file and returns; once
// it has arrived, LatestVersion and ReleaseNotes are set and EventUpdateAvailable or
// EventUpToDate is posted. A failed fetch (no answer, too slow, too long, a refused redirect) or a
// file that is not ours shows nothing and posts nothing. While a check is under way, another one
// does nothing.
void CheckForUpdate(App& app, const HttpLimits& limits = {});

// EventUpdateAvailable: announces LatestVersion with its notes. "No Thanks!" forgets the
// announced version, so the next check announces it again; "Download Now" opens the download and
// keeps it, so the next check finding it answers that this version is the latest.
void ShowUpdateAvailable(App& app);

// EventUpToDate: tells that the running version is the latest.
void ShowUpToDate(App& app);

}  // namespace kelvary
