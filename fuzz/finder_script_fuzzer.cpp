// The script dialect the program speaks to the Trash with. Only the program's own scripts reach
// it today, but it is a parser all the same: any text must be refused or run without fault. A
// script is checked whole before anything runs, so a refused script has asked nothing of the
// Trash; a script runs the same way twice; and a value is never nested deeper than the limit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.h"
#include "trash/finder_script.h"

namespace {

using kelvary::FlattenScriptResult;
using kelvary::RunFinderScript;
using kelvary::ScriptList;
using kelvary::ScriptValue;
using kelvary::fuzz::Printable;
using kelvary::fuzz::Require;

// A Trash that never fails and counts what is asked of it.
class CountingTrash final : public kelvary::ScriptTrash {
public:
    kelvary::Result<std::int64_t> CountItems() override {
        ++asked;
        return items;
    }
    kelvary::Status Open() override {
        ++asked;
        return {};
    }
    kelvary::Status Empty() override {
        ++asked;
        items = 0;
        return {};
    }
    std::int64_t items = 7;
    int asked = 0;
};

std::size_t Depth(const ScriptValue& value) {
    const auto* list = std::get_if<ScriptList>(&value.v);
    if (list == nullptr) return 0;
    std::size_t deepest = 0;
    for (const ScriptValue& item : *list) deepest = std::max(deepest, Depth(item));
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    CountingTrash trash;
    const auto result = RunFinderScript(source, trash);
    const std::string flat = FlattenScriptResult(result);
    if (!result.ok()) {
        Require(trash.asked == 0, "a refused script asks nothing of the Trash", Printable(source));
        Require(flat.empty(), "a refused script has no result", Printable(source));
        Require(!result.reason().empty(), "a refusal says why", Printable(source));
        return 0;
    }

    CountingTrash again_trash;
    const auto again = RunFinderScript(source, again_trash);
    Require(again.ok() && again.value() == result.value() && again_trash.asked == trash.asked,
            "a script runs the same way twice", Printable(source));
    if (!result.value()) {
        Require(flat.empty(), "no result flattens to nothing", Printable(source));
        return 0;
    }
    const ScriptValue& value = *result.value();
    Require(Depth(value) <= 64, "a value is nested at most 64 deep", Printable(source));
    if (!std::holds_alternative<ScriptList>(value.v)) {
        Require(flat == kelvary::ScriptStringValue(value).value_or(""),
                "a single value flattens to its text", Printable(source));
    }
    return 0;
}
