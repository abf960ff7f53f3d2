/*
 * Sets which preferences controls can be used, from whether the can is shown and from CustomSound.
 * SetDesktopDependentControls handles the group as a whole and leaves the finer sound states to
 * SetSoundControls; the follow_can callback enters by the same route.
 */
#include "prefs/can_controls.h"

#include "core/ids.h"
#include "toolkit/files.h"

namespace kelvary {

void SetDesktopDependentControls(App& app, bool shown) {
    Toolkit& tk = app.tk;
    for (int control : {SizeCombo, OnTopCheck, ConfirmCheck, RightClickCheck, StyleCombo,
                        CustomSoundCheck, SelectSoundButton, CountsCheck}) {
        tk.DisableControl(control, !shown);
    }
    if (!shown) {
        tk.DisableControl(PlaySoundButton, true);
        return;
    }
    // The loop has just enabled Select whatever CustomSound says; with CustomSound 0 this call
    // disables it again. It also decides about Play, which the loop leaves out.
    SetSoundControls(app);
}

void SetSoundControls(App& app) {
    Toolkit& tk = app.tk;
    const AppState& s = app.state;
    if (s.CustomSound == 1) {
        tk.SetControlState(CustomSoundCheck, 1);
        tk.DisableControl(SelectSoundButton, false);
        // The name alone is not enough: the file may have been moved or deleted since it was
        // chosen.
        const bool playable = !s.SfxAppName.empty() && FileSize(s.SfxAppName) != kFileMissing;
        tk.DisableControl(PlaySoundButton, !playable);
    } else if (s.CustomSound == 0) {
        tk.SetControlState(CustomSoundCheck, 0);
        tk.DisableControl(SelectSoundButton, true);
        tk.DisableControl(PlaySoundButton, true);
    }
}

void FollowCanInPreferences(App& app) {
    app.follow_can = [](App& followed, bool shown) {
        if (followed.tk.WindowExists(PreferencesWindow))
            SetDesktopDependentControls(followed, shown);
    };
}

void StopFollowingCanInPreferences(App& app) {
    app.follow_can = nullptr;
}

}  // namespace kelvary
