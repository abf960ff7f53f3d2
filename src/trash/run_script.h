#pragma once
// Runs a Finder script on the user's Trash and gives its result as text.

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

}  // namespace kelvary
