#pragma once
// Runs a Finder script on the user's Trash and gives its result as text.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"

namespace kelvary {

// The result flattened to text (see FlattenScriptResult); the empty text when the script failed.
std::string RunScript(App& app, std::string_view source);

struct ScriptRun {
    std::string result;  // as RunScript gives it
    // When an "empty trash" of the script left something behind: the engine's reasons, each
    // naming a path and its cause, in the order they arose. Empty otherwise.
    std::vector<std::string> empty_failures;
};

// RunScript, telling also what an empty left behind, for the callers that report it.
ScriptRun RunScriptReporting(App& app, std::string_view source);

// Hears, on the loop's thread, what an empty in the background left behind (as
// ScriptRun::empty_failures) once it has ended.
using EmptiedInBackground = std::function<void(std::vector<std::string> failures)>;

// RunScript, with the script's "empty trash" handed to the Toolkit's background work instead of
// done before the script goes on: the script carries on as after an empty that went well, and
// `emptied` comes later. A second "empty trash" of the same script starts nothing more. When the
// empty cannot start (background work is under way already), the script fails there. Whether an
// empty was started.
bool RunScriptEmptyingInBackground(App& app, std::string_view source, EmptiedInBackground emptied);

}  // namespace kelvary
