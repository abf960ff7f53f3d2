#include "app/startup.h"

#include <array>
#include <cstdlib>
#include <tuple>

#include "app/appearance.h"
#include "app/loop.h"
#include "core/ids.h"
#include "desktop/desktop_trash.h"
#include "desktop/fullness.h"
#include "desktop/icon_catalogue.h"
#include "desktop/trash_popup.h"
#include "hotkeys/hotkey_registry.h"
#include "menubar/status_area_check.h"
#include "menubar/status_menu.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "toolkit/files.h"
#include "trash/commands.h"

namespace kelvary {

namespace {

constexpr std::string_view kFatalTitle = "Fatal Error!";
constexpr std::string_view kHotkeyHandlerRefused = "Failed to install keyboard shortcut handler.";
constexpr std::string_view kTooOldTitle = "Error!";
constexpr std::string_view kTooOldText =
    "Sorry, this program is intended for use on a Linux desktop with Qt 6.4 or later.\n\n"
    "This app will now quit.";
// The oldest desktop toolkit Kelvary runs on.
constexpr SystemVersion kMinimumSystem{6, 4, 0};

constexpr std::string_view kWelcomeMessage = "Welcome to Kelvary!";
constexpr std::string_view kWelcomeText =
    "To ensure that Kelvary functions correctly, your desktop may need:\n\r'A system tray (on "
    "GNOME: "
    "the AppIndicator extension)'\n'An X11 session for the global shortcuts'\n";
constexpr std::string_view kWelcomeSuppression = "Don't show this annoying message again";

// The status menu's commands, in the order they are disabled and enabled around the welcome
// alert. The title line is not among them: it stays disabled for good.
constexpr std::array kWelcomeLockedItems = {MenuEmptyTrash, MenuInspectTrash, MenuShowDesktopTrash,
                                            MenuAutoEmpty,  MenuPreferences,  MenuAbout,
                                            MenuFeedback,   MenuFaq,          MenuCheckUpdate,
                                            MenuUserGuide,  MenuDonate,       MenuQuit};

StartupOutcome Refuse(App& app, std::string_view title, std::string_view text, int flags) {
    (void)app.tk.MessageBox(title, text, flags);
    app.tk.EndProgram();
    return StartupOutcome::kRefused;
}

}  // namespace

StartupOutcome Startup(App& app) {
    Toolkit& tk = app.tk;
    AppState& s = app.state;

    s.LatestVersion = std::string(AppVersion);
    s.ReleaseNotes.clear();
    // Installed and built trees share one shape: bin/kelvary beside share/kelvary/.
    s.ResourceFolder = FolderPart(tk.paths().program) + "../share/kelvary/";
    s.TraceCan = std::getenv("KELVARY_TRACE_STARTUP") != nullptr;

    if (!InstallHotkeyHandler(app)) return Refuse(app, kFatalTitle, kHotkeyHandlerRefused, 0);
    s.HotkeysReady = true;
    // Before anything is drawn, so every picture made from here on follows the appearance the
    // observer reports.
    InstallAppearanceObserver(app);

    const SystemVersion system = tk.QuerySystemVersion();
    if (std::tie(system.major, system.minor, system.patch) <
        std::tie(kMinimumSystem.major, kMinimumSystem.minor, kMinimumSystem.patch)) {
        return Refuse(app, kTooOldTitle, kTooOldText, box_flag::kStopIcon);
    }

    tk.BecomeAccessoryApplication();
    (void)tk.ScreenCount();

    // The preferences file's existence is the first-run test: an empty file or even a directory
    // there means the user has run Kelvary before.
    if (FileSize(tk.paths().home + kPreferencesFile) == kFileMissing) {
        ApplyFirstRunDefaults(app.defaults, app.state);
    } else {
        LoadSettings(app);
    }

    LoadIconCatalogue(app);
    BuildStatusItem(app);
    // Its tick waits while the welcome alert is open, so the two never show at once.
    ArmStatusAreaCheck(app);
    InstallSleepWakeObservers(app);

    {
        // The can comes up drawn for a fresh count; one count serves the whole sequence, as for
        // an event. The session is starting and the user may already be typing elsewhere: the
        // can shows without taking the keyboard.
        TrashCountMemory::Handling handling(s.TrashCount);
        RebuildDesktopTrash(app, CanActivation::kQuiet);
        RefreshTrashState(app);
        if (s.ShowTrashOnDesk == 1) {
            ReopenDesktopTrash(app);
            if (s.RightMenu == 1) RefreshTrashPopup(app);
        }
    }

    if (s.NoWelcome == 0) ShowWelcomeAlert(app);
    return StartupOutcome::kReady;
}

void ShowWelcomeAlert(App& app) {
    Toolkit& tk = app.tk;
    tk.BringApplicationToFront();
    for (int item : kWelcomeLockedItems) tk.DisableMenuItem(StatusMenu, item, true);

    AlertRequest alert;
    alert.message = kWelcomeMessage;
    alert.informative = kWelcomeText;
    alert.buttons = {"OK"};
    alert.default_button = 0;
    alert.suppression_label = kWelcomeSuppression;
    const AlertResponse response = tk.RunAlert(alert);
    app.state.NoWelcome = response.suppressed ? 1 : 0;

    for (int item : kWelcomeLockedItems) tk.DisableMenuItem(StatusMenu, item, false);

    if (app.state.NoWelcome == 1) {
        StoreLong(app.defaults, key::NoWelcome, app.state.NoWelcome);
        SaveSettings(app.defaults);
    }
}

void Shutdown(App& app) {
    RemoveStatusItem(app);
    // The help icons' picture is held while the preferences are open, and quitting from the
    // menu leaves them open: free it here.
    if (app.tk.ImageExists(HelpIconImage)) app.tk.FreeImage(HelpIconImage);
    app.tk.EndProgram();
}

int RunKelvary(Toolkit& toolkit, const trash::TrashEnvironment& trash_env) {
    App app(toolkit, trash_env);
    if (Startup(app) == StartupOutcome::kRefused) return kExitRefused;
    RunEventLoop(app);
    Shutdown(app);
    return kExitOk;
}

}  // namespace kelvary
