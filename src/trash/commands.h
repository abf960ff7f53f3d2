#pragma once
// Emptying and inspecting the Trash by hand, and emptying it on an interval.

#include <functional>

#include "core/app.h"

namespace kelvary {

// What the caller does on the loop's thread once an empty it started has ended and reported:
// the can's recount and rebuild.
using AfterEmpty = std::function<void(App&)>;

// Asks before emptying; true when the user answered Yes.
bool ConfirmEmptyPrompt(App& app);

// Empties the Trash in the background, asking first (on the loop's thread) when ConfirmEmpty is
// 1. A ConfirmEmpty outside 0 and 1 empties nothing. While an empty is under way
// (AppState::EmptyUnderWay) another is not started and nothing is asked: the one under way
// already takes everything that was in the Trash when it began. When the empty ends, on the
// loop's thread: if items stay, one "Error!" box says how many and the first reason; then
// `after`. True when an empty was started; `after` runs only then. The program ending meanwhile
// stops the empty between two items, and neither the box nor `after` comes.
bool EmptyTrashCommand(App& app, AfterEmpty after = {});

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

// A tick of a timer of EventHostWindow: timer 1 empties the Trash in the background without
// asking (nothing while an empty is under way); what stays is reported on standard error only,
// then `after` runs, as for EmptyTrashCommand. True when an empty was started.
bool AutoEmptyTick(App& app, int timer, AfterEmpty after = {});

// The system's sleep and wake post EventWillSleep and EventDidWake, and do nothing else; the
// loop decides what they mean.
void InstallSleepWakeObservers(App& app);

}  // namespace kelvary
