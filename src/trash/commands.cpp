#include "trash/commands.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/ids.h"
#include "trash/run_script.h"
#include "trash/scripts.h"

namespace kelvary {

namespace {

constexpr std::string_view kConfirmTitle = "Empty the Trash?";
constexpr std::string_view kConfirmText =
    "You are about to empty your Trash. This operation cannot be undone.\n\r"
    "Do you want to Continue?";

constexpr std::int64_t kMillisecondsPerMinute = 60000;

constexpr std::string_view kEmptyFailedTitle = "Error!";

// "2 items are still in the Trash.", or nothing when they cannot be counted.
std::string ItemsLeftSentence(App& app) {
    const Result<std::uint64_t> left = app.trash.Count();
    if (!left.ok() || left.value() == 0) return {};
    if (left.value() == 1) return " 1 item is still in the Trash.";
    return " " + std::to_string(left.value()) + " items are still in the Trash.";
}

// The file manager that the user asked to empty would have said why it could not; so do we,
// with the first reason the engine gave.
void ReportEmptyFailure(App& app, const std::vector<std::string>& failures) {
    const std::string text = "Kelvary could not empty the Trash completely." +
                             ItemsLeftSentence(app) + "\n\n" + failures.front();
    (void)app.tk.MessageBox(kEmptyFailedTitle, text, box_flag::kStopIcon);
}

// Starts the empty in the background; at its end `report` hears what stayed (when anything did)
// and `after` follows.
bool StartEmpty(App& app, void (*report)(App&, const std::vector<std::string>&), AfterEmpty after) {
    if (app.state.EmptyUnderWay) return false;
    app.state.EmptyUnderWay = true;
    const bool started = RunScriptEmptyingInBackground(
        app, EmptyTrashScript,
        [&app, report, after = std::move(after)](const std::vector<std::string>& failures) {
            // Handled between two events, as an event of its own: the Trash has just changed,
            // and one count serves all that follows.
            TrashCountMemory::Handling handling(app.state.TrashCount);
            app.state.TrashCount.Forget();
            app.state.EmptyUnderWay = false;
            if (!failures.empty()) report(app, failures);
            if (after) after(app);
        });
    if (!started) app.state.EmptyUnderWay = false;
    return started;
}

void LogAutoEmptyFailure(App& app, const std::vector<std::string>& failures) {
    std::fprintf(stderr,
                 "kelvary: the automatic empty could not empty the Trash completely.%s %s\n",
                 ItemsLeftSentence(app).c_str(), failures.front().c_str());
}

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

bool EmptyTrashCommand(App& app, AfterEmpty after) {
    if (app.state.EmptyUnderWay) return false;
    const std::uint8_t confirm = app.state.ConfirmEmpty;
    if (confirm == 1) {
        if (!ConfirmEmptyPrompt(app)) return false;
    } else if (confirm != 0) {
        return false;
    }
    return StartEmpty(app, ReportEmptyFailure, std::move(after));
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

bool AutoEmptyTick(App& app, int timer, AfterEmpty after) {
    if (timer != AutoEmptyTimer) return false;
    // Never a question or a box here: nobody asked for this empty just now. What it left behind
    // goes to standard error, for the session's log.
    return StartEmpty(app, LogAutoEmptyFailure, std::move(after));
}

void InstallSleepWakeObservers(App& app) {
    app.tk.ObserveSleepAndWake(EventWillSleep, EventDidWake);
}

}  // namespace kelvary
