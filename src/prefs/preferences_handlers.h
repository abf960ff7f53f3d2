#pragma once
// What each control of the preferences window does: it changes its one setting in AppState,
// stores it and applies it at once. The shortcut fields post nothing; closing the window takes
// what they hold, stores it and registers it.

#include "core/app.h"
#include "toolkit/event.h"

namespace kelvary {

// The close button of the preferences window (or Escape in it); nothing once it is closed.
void ClosePreferences(App& app);

// The drop-down lists read their selection only from a selection-changed event; any other event
// of theirs still runs the rest of their steps.
void IntervalComboChanged(App& app, const Event& event);
void SizeComboChanged(App& app, const Event& event);
void StyleComboChanged(App& app, const Event& event);

// The check boxes flip their setting on any event of theirs.
void OnTopCheckClicked(App& app);
void ConfirmCheckClicked(App& app);
void RightClickCheckClicked(App& app);
void CustomSoundCheckClicked(App& app);
void CountsCheckClicked(App& app);

}  // namespace kelvary
