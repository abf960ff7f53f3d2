#include "update/update_check.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/ids.h"
#include "menubar/alerts.h"
#include "update/version_file.h"

namespace kelvary {

namespace {

constexpr std::string_view kAvailableTitle = "A new version is available!";
constexpr std::string_view kDownloadButton = "Download Now";
constexpr std::string_view kNoThanksButton = "No Thanks!";
constexpr std::string_view kUpToDateTitle = "Kelvary";
constexpr std::string_view kOkButton = "Ok";
constexpr std::string_view kIconKind = "note";

// The answer to a version file that has arrived, on the loop's thread: the state changes and one
// event posted, or nothing for a failed GET or a file that is not ours.
void AnswerVersionFile(App& app, const std::optional<std::string>& body) {
    if (!body) return;
    const std::optional<VersionFile> file = ParseVersionFile(*body);
    if (!file) return;
    AppState& s = app.state;
    // Only equality counts: an older version on the server is announced like a newer one.
    if (file->version == s.LatestVersion || file->version == AppVersion) {
        app.tk.PostEvent(EventUpToDate);
        return;
    }
    s.LatestVersion = file->version;
    s.ReleaseNotes.clear();
    for (const std::string& note : file->notes) {
        s.ReleaseNotes += note;
        s.ReleaseNotes += '\n';
    }
    app.tk.PostEvent(EventUpdateAvailable);
}

}  // namespace

void CheckForUpdate(App& app, const HttpLimits& limits) {
    // A check already under way is not started twice: the Toolkit refuses the second GET.
    (void)app.tk.StartHttpGet(
        app.endpoints.VersionFileAddress, limits,
        [&app](const std::optional<std::string>& body) { AnswerVersionFile(app, body); });
}

void ShowUpdateAvailable(App& app) {
    AppState& s = app.state;
    app.tk.BringApplicationToFront();
    const std::string message = "The latest Kelvary is " + s.LatestVersion + "\nYou have version " +
                                std::string(AppVersion) + "\n" + s.ReleaseNotes + "\n";
    const int answer =
        ShowAlert(app, kAvailableTitle, message, kIconKind, 1, kDownloadButton, kNoThanksButton);
    if (answer == 2) {
        s.LatestVersion = std::string(AppVersion);
    } else if (answer == 1) {
        OpenLink(app, app.endpoints.DownloadAddress);
    }
}

void ShowUpToDate(App& app) {
    app.tk.BringApplicationToFront();
    const std::string message = "You have the latest version " + std::string(AppVersion) + "!";
    (void)ShowAlert(app, kUpToDateTitle, message, kIconKind, 1, kOkButton, "");
}

}  // namespace kelvary
