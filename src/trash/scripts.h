#pragma once
// The three fixed Finder scripts the program counts, opens and empties the Trash with.

#include <string_view>

namespace kelvary {

inline constexpr std::string_view CountTrashScript =
    "tell application \"Finder\"\n count of items in trash\n end tell";
inline constexpr std::string_view OpenTrashScript =
    "tell application \"Finder\"\n open trash\n activate\n end tell";
inline constexpr std::string_view EmptyTrashScript =
    "tell application \"Finder\"\n set warns before emptying of trash to false\n empty trash\n "
    "end tell";

}  // namespace kelvary
