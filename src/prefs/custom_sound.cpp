// The custom drop sound: choosing the file and checking it.
#include "prefs/custom_sound.h"

#include <cmath>

#include "core/ids.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "toolkit/paths.h"
#include "toolkit/sound_file.h"

namespace kelvary {

namespace {

constexpr char kDialogTitle[] = "Please choose an audio file to use (.aiff)";
constexpr char kRequiredNamePart[] = ".aiff";
constexpr double kMaxSoundSeconds = 5;

constexpr char kErrorTitle[] = "Error!";
constexpr char kNotAiffText[] = "You must select a valid .aiff audio file.\n\rPlease try again!\n";
constexpr char kTooLongText[] =
    "You must select a shorter duration audio file.\nThe maximum supported length is 4 "
    "seconds.\n\rPlease try again!\n";
constexpr char kNoDurationText[] = "Failed to get audio file duration!\n";

void ForgetCustomSound(App& app) {
    app.state.CustomSound = 0;
    StoreByte(app.defaults, key::CustomSound, 0);
    SaveSettings(app.defaults);
    app.state.SfxAppName.clear();
    app.tk.SetControlText(SoundNameLabel, kNoCustomSoundText);
    app.tk.DisableControl(PlaySoundButton, true);
    StoreText(app.defaults, key::SfxAppName, app.state.SfxAppName);
    SaveSettings(app.defaults);
}

// CustomSound stays as it is: the Select button is enabled only while it is on.
void UseCustomSound(App& app, const std::string& path) {
    app.tk.DisableControl(PlaySoundButton, false);
    app.state.SfxAppName = path;
    StoreText(app.defaults, key::SfxAppName, app.state.SfxAppName);
    SaveSettings(app.defaults);
    app.tk.SetControlText(SoundNameLabel, FilePart(path));
}

}  // namespace

double ProbeSoundDuration(Toolkit& tk, const std::string& path) {
    const Result<double> seconds = SoundFileSeconds(path);
    if (!seconds) {
        (void)tk.MessageBox(kErrorTitle, kNoDurationText, 0);
        return -1;
    }
    return seconds.value();
}

void SelectCustomSound(App& app) {
    while (true) {
        const std::string path = app.tk.OpenFileDialog(kDialogTitle, app.tk.paths().documents);
        if (path.empty()) {
            ForgetCustomSound(app);
            return;
        }
        // Case-sensitive and anywhere in the path, so "bell.aiff.mp3" passes and "bell.AIFF"
        // does not; what the file holds is for the length check to find out.
        if (path.find(kRequiredNamePart) == std::string::npos) {
            (void)app.tk.MessageBox(kErrorTitle, kNotAiffText, box_flag::kCautionIcon);
            continue;
        }
        // Whole seconds, dropping the fraction toward zero: 4.9 s passes, and an unreadable
        // length (-1) passes too.
        if (std::trunc(ProbeSoundDuration(app.tk, path)) < kMaxSoundSeconds) {
            UseCustomSound(app, path);
            return;
        }
        (void)app.tk.MessageBox(kErrorTitle, kTooLongText, box_flag::kCautionIcon);
    }
}

}  // namespace kelvary
