#include "trash/commands.h"

#include <cstdint>
#include <limits>

#include "app/ids.h"
#include "trash/run_script.h"
#include "trash/scripts.h"

namespace kelvary {

namespace {

constexpr std::string_view kConfirmTitle = "Empty the Trash?";
constexpr std::string_view kConfirmText =
    "You are about to empty your Trash. This operation cannot be undone.\n\r"
    "Do you want to Continue?";

constexpr std::int64_t kMillisecondsPerMinute = 60000;

// An edited preferences file can hold any interval; one too long to count in milliseconds waits
// as long as a timer can.
std::int64_t AutoEmptyPeriod(std::int64_t minutes) {
    if (minutes > std::numeric_limits<std::int64_t>::max() / kMillisecondsPerMinute) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return minutes * kMillisecondsPerMinute;
}

}  // namespace

bool ConfirmEmptyPrompt(App& app) {
    app.tk.BringApplicationToFront();
    return app.tk.MessageBox(kConfirmTitle, kConfirmText,
                             box_flag::kCautionIcon | box_flag::kYesNo) == box_result::kYes;
}

void EmptyTrashCommand(App& app) {
    const std::uint8_t confirm = app.state.ConfirmEmpty;
    if (confirm == 1) {
        if (!ConfirmEmptyPrompt(app)) return;
    } else if (confirm != 0) {
        return;
    }
    (void)RunScript(app, EmptyTrashScript);
}

void InspectTrashCommand(App& app) {
    (void)RunScript(app, OpenTrashScript);
}

void AddAutoEmptyTimer(App& app) {
    app.tk.AddWindowTimer(EventHostWindow, AutoEmptyTimer,
                          AutoEmptyPeriod(app.state.RefreshInterval));
}

void RemoveAutoEmptyTimer(App& app) {
    app.tk.RemoveWindowTimer(EventHostWindow, AutoEmptyTimer);
}

void RestartAutoEmptyTimer(App& app) {
    RemoveAutoEmptyTimer(app);
    AddAutoEmptyTimer(app);
}

void AutoEmptyTick(App& app, int timer) {
    if (timer != AutoEmptyTimer) return;
    // Never a question here: ConfirmEmpty is for emptying by hand.
    (void)RunScript(app, EmptyTrashScript);
}

void InstallSleepWakeObservers(App& app) {
    app.tk.ObserveSleepAndWake(EventWillSleep, EventDidWake);
}

}  // namespace kelvary
