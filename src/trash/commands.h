#pragma once
// Emptying and inspecting the Trash by hand, and emptying it on an interval.

#include "core/app.h"

namespace kelvary {

// Asks before emptying; true when the user answered Yes.
bool ConfirmEmptyPrompt(App& app);

// Empties the Trash, asking first when ConfirmEmpty is 1. A ConfirmEmpty outside 0 and 1 empties
// nothing. When items stay, one "Error!" box says how many and the first reason. The entry
// point's follow-up steps run whatever happened here.
void EmptyTrashCommand(App& app);

// Opens the Trash in the file manager.
//
// The desktop trash is drawn from above these commands: the loop counts and rebuilds it after
// each one that may have changed the Trash, so the commands need not know the can.
void InspectTrashCommand(App& app);

// AutoEmptyTimer: timer 1 of EventHostWindow, every RefreshInterval minutes. Adding replaces a
// running one, so the period counts from now; an interval of 0 or less leaves no timer.
void AddAutoEmptyTimer(App& app);
void RemoveAutoEmptyTimer(App& app);
void RestartAutoEmptyTimer(App& app);

// A tick of a timer of EventHostWindow: timer 1 empties the Trash without asking; what stays is
// reported on standard error only.
void AutoEmptyTick(App& app, int timer);

// The system's sleep and wake post EventWillSleep and EventDidWake, and do nothing else; the
// loop decides what they mean.
void InstallSleepWakeObservers(App& app);

}  // namespace kelvary
