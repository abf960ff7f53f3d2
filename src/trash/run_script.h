#pragma once
// Runs a Finder script on the user's Trash and gives its result as text.

#include <string>
#include <string_view>

#include "app/app.h"

namespace kelvary {

// The result flattened to text (see FlattenScriptResult); the empty text when the script failed.
std::string RunScript(App& app, std::string_view source);

}  // namespace kelvary
