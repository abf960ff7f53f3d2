#pragma once
// The texts of a message box's Yes and No buttons, by the user's first preferred language.

#include <string>
#include <string_view>

namespace kelvary {

struct YesNoLabels {
    std::string yes;
    std::string no;
};

// language: a BCP 47 tag or POSIX locale name such as "fr", "de-CH" or "it_IT.UTF-8".
YesNoLabels YesNoLabelsFor(std::string_view language);

}  // namespace kelvary
