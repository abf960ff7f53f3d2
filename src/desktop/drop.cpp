#include "desktop/drop.h"

#include <string_view>
#include <vector>

#include "core/ids.h"
#include "desktop/fullness.h"
#include "toolkit/files.h"
#include "trash_engine/trash_engine.h"

namespace kelvary {

namespace {

constexpr std::string_view kDropFailedTitle = "Error!";
// The desktop's sound theme names it so; Kelvary's own file plays when the theme has none.
constexpr std::string_view kSystemDropSoundEvent = "file-trash";
constexpr char kBundledDropSoundFile[] = "drop.wav";

void PlaySystemDropSound(App& app) {
    app.tk.PlayEventSound(kSystemDropSoundEvent, app.state.ResourceFolder + kBundledDropSoundFile);
}

bool BadgeShown(App& app) {
    return app.state.CountColor == 1 && app.tk.ControlExists(CountBadge);
}

}  // namespace

std::optional<int> LoadSoundFile(Toolkit& tk, const std::string& path) {
    if (!tk.LoadSound(DropSoundNumber, path)) return std::nullopt;
    return DropSoundNumber;
}

void PlaySoundFromStart(Toolkit& tk, int sound) {
    tk.PlaySoundFromStart(sound);
}

void StopAndReleaseSound(Toolkit& tk, int sound) {
    tk.FreeSound(sound);
}

void StartCustomSound(App& app, const std::string& path) {
    std::optional<int>& player = app.state.DropSoundPlayer;
    if (player && app.tk.SoundPlaying(*player)) return;
    player = LoadSoundFile(app.tk, path);
    if (player) PlaySoundFromStart(app.tk, *player);
    if (player && !app.tk.SoundPlaying(*player)) {
        StopAndReleaseSound(app.tk, *player);
        player.reset();
    }
}

void PlayCustomSound(App& app) {
    if (app.state.SfxAppName.empty()) return;
    StartCustomSound(app, app.state.SfxAppName);
}

void PlayDropSound(App& app) {
    const AppState& s = app.state;
    if (s.CustomSound == 0) {
        PlaySystemDropSound(app);
    } else if (s.CustomSound == 1) {
        // Only a file that is gone falls back; one that is there but will not play stays silent.
        if (s.SfxAppName.empty() || FileSize(s.SfxAppName) == kFileMissing) {
            PlaySystemDropSound(app);
        } else {
            StartCustomSound(app, s.SfxAppName);
        }
    }
}

void HandleFileDrop(App& app, const Event& event) {
    Toolkit& tk = app.tk;
    if (BadgeShown(app)) tk.HideControl(CountBadge, true);
    if (event.window == DesktopTrashWindow) {
        tk.MakeWindowActive(DesktopTrashWindow);
        // An empty entry names no file and is passed over without a word.
        std::vector<std::string> paths;
        paths.reserve(event.paths.size());
        for (const std::string& path : event.paths) {
            if (!path.empty()) paths.push_back(path);
        }
        // One put for the whole drop, so the engine makes it durable once and not per item.
        std::optional<std::string> failure;
        (void)app.trash.Put(paths, [&](const trash::PutOutcome& outcome) {
            if (!outcome.status.ok()) {
                failure = outcome.status.reason();
                return false;
            }
            PlayDropSound(app);
            return true;
        });
        app.state.TrashCount.Forget();
        if (failure) {
            tk.BringApplicationToFront();
            (void)tk.MessageBox(kDropFailedTitle, kDropFailedText + *failure + "\n",
                                box_flag::kStopIcon);
        }
    }
    if (BadgeShown(app)) tk.HideControl(CountBadge, false);
    StartRecountTimer(app);
}

}  // namespace kelvary
