#pragma once
// Start-up and shut-down of the application.

#include "core/app.h"

namespace kelvary {

// Exit codes of the program.
inline constexpr int kExitOk = 0;
// A start-up check refused to go on (no hot-key handler, or a system that is too old).
inline constexpr int kExitRefused = 1;

enum class StartupOutcome { kReady, kRefused };

// Prepares everything in its fixed order, up to and including the welcome alert. On kRefused a
// box has told the user why and the Toolkit has ended; nothing after the refusing step ran.
StartupOutcome Startup(App& app);

// The welcome alert with its suppression check box; the status menu's commands are disabled while
// it is open. Ticking the box stores NoWelcome at once.
void ShowWelcomeAlert(App& app);

// Takes down what start-up built and ends the Toolkit. Nothing is written to the settings: every
// change was stored when it was made.
void Shutdown(App& app);

// The whole program on a Toolkit and the Trash `trash_env` describes: start-up, the event loop,
// shut-down. Returns the exit code.
int RunKelvary(Toolkit& toolkit, const trash::TrashEnvironment& trash_env);

}  // namespace kelvary
