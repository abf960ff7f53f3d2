#pragma once
// The small scripting dialect the program speaks to the Trash with.
//
//   tell application "Finder"            -- a block, closed by "end tell"
//    count of items in trash             -- the number of items, an integer
//    open trash                          -- shows the Trash in the file manager
//    activate                            -- brings the file manager forward
//    empty trash
//    set warns before emptying of trash to false
//    return <expression>
//   end tell
//   tell application "Finder" to <statement>
//
// Expressions are literals: integers, strings in double quotes, true, false, missing value and
// lists in braces. Keywords are case-insensitive; "--" starts a comment. The value of the last
// statement is the script's result. The whole script is checked before anything runs: another
// application, an unknown word, an unclosed block or blocks and lists nested more than 64 deep
// is an error, and an error gives no result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace kelvary {

struct MissingValue {
    bool operator==(const MissingValue&) const = default;
};

struct ScriptValue;
using ScriptList = std::vector<ScriptValue>;

struct ScriptValue {
    std::variant<std::int64_t, std::string, bool, MissingValue, ScriptList> v;
    bool operator==(const ScriptValue&) const = default;
};

// What the script's Finder commands do, on the Trash they stand for.
class ScriptTrash {
public:
    virtual ~ScriptTrash() = default;
    virtual Result<std::int64_t> CountItems() = 0;
    virtual Status Open() = 0;
    virtual Status Empty() = 0;
};

// Checks and runs a script. A failure (a syntax error, or a command that failed) has a reason;
// success has the last statement's value, or nothing when that statement gives none.
Result<std::optional<ScriptValue>> RunFinderScript(std::string_view source, ScriptTrash& trash);

// The value as text, or nothing when it has no text form (missing value, a list).
std::optional<std::string> ScriptStringValue(const ScriptValue& value);

// A script's result flattened to text: a list's items joined by line feeds, items without a text
// form skipped (a line feed still follows each item but the last); an empty list or a single
// value is its own text; no result or a failure is the empty text.
std::string FlattenScriptResult(const Result<std::optional<ScriptValue>>& result);

}  // namespace kelvary
