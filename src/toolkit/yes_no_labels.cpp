#include "toolkit/yes_no_labels.h"

#include <cctype>

namespace kelvary {

namespace {

// The language part of a tag: what comes before the region, script, encoding or modifier, in
// lower case, so "fr", "FR", "fr-CA" and "fr_FR.UTF-8@euro" all name French.
std::string LanguagePart(std::string_view tag) {
    std::string language;
    for (char c : tag) {
        if (c == '-' || c == '_' || c == '.' || c == '@') break;
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return language;
}

}  // namespace

YesNoLabels YesNoLabelsFor(std::string_view language) {
    const std::string part = LanguagePart(language);
    if (part == "fr") return {"Oui", "Non"};
    if (part == "de") return {"Ja", "Nein"};
    // The texts stand exactly as the desktop has always shown them, the capitals of the Italian
    // pair included.
    if (part == "it") return {"S\u00CC", "NO"};
    if (part == "es") return {"S\u00ED", "No"};
    return {"Yes", "No"};
}

}  // namespace kelvary
