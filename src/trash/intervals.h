#pragma once
// The auto-empty intervals offered, in list order, with the texts that name them.

#include <array>
#include <cstdint>
#include <string_view>

namespace kelvary {

struct Interval {
    std::int64_t minutes;
    std::string_view text;
};

inline constexpr std::array<Interval, 7> IntervalMinutes = {{
    {30, "30 minutes"},
    {60, "1 hour"},
    {120, "2 hours"},
    {240, "4 hours"},
    {480, "8 hours"},
    {720, "12 hours"},
    {1440, "24 hours"},
}};

// The text of an offered interval; empty for any other number of minutes.
constexpr std::string_view IntervalText(std::int64_t minutes) {
    for (const Interval& i : IntervalMinutes) {
        if (i.minutes == minutes) return i.text;
    }
    return {};
}

}  // namespace kelvary
