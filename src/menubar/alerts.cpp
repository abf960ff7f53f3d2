#include "menubar/alerts.h"

#include <array>
#include <cctype>
#include <string>

#include "core/ids.h"

namespace kelvary {

namespace {
const std::string kAboutTitle = std::string(build_config::kNameAndVersion) + "\n(Intel)";
}  // namespace

const std::string_view AboutTitle = kAboutTitle;
const std::string_view AboutText =
    "\nA Trash enhancer for Linux desktops"
    "\nYour Trash, one click away — on the desk, in the tray and at your fingertips."
    "\nMade by Morvane, December 2026 · hello@kelvary.example"
    "\nEmpty often, worry never.";

namespace {

constexpr std::string_view kOtherAppsButton = "See My Other Apps";
constexpr std::string_view kOkButton = "Ok";

// Every command item of the status menu, in the order the About box disables and enables them.
// Check for Update stays available while it is open; the title line is never enabled.
constexpr std::array kAboutLockedItems = {MenuEmptyTrash, MenuInspectTrash, MenuShowDesktopTrash,
                                          MenuAutoEmpty,  MenuPreferences,  MenuAbout,
                                          MenuFeedback,   MenuFaq,          MenuUserGuide,
                                          MenuDonate,     MenuQuit};

bool IsSchemeCharacter(unsigned char c) {
    return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
}

bool IsHexDigit(unsigned char c) {
    return std::isxdigit(c) != 0;
}

// The characters an address may hold as it stands: unreserved, reserved and '%' escapes.
bool IsAddressCharacter(unsigned char c) {
    static constexpr std::string_view kOthers = "-._~:/?#[]@!$&'()*+,;=";
    return std::isalnum(c) != 0 || kOthers.find(static_cast<char>(c)) != std::string_view::npos;
}

// An absolute address: a scheme, a colon and nothing a browser would have to guess about
// (no blanks, no characters outside the address set, only complete escapes).
bool IsValidAddress(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    if (std::isalpha(static_cast<unsigned char>(address[0])) == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!IsSchemeCharacter(static_cast<unsigned char>(address[i]))) return false;
    }
    for (std::size_t i = colon + 1; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        if (c == '%') {
            if (i + 2 >= address.size()) return false;
            if (!IsHexDigit(static_cast<unsigned char>(address[i + 1])) ||
                !IsHexDigit(static_cast<unsigned char>(address[i + 2]))) {
                return false;
            }
            i += 2;
            continue;
        }
        if (!IsAddressCharacter(c)) return false;
    }
    return true;
}

}  // namespace

int ShowAlert(App& app, std::string_view title, std::string_view message,
              std::string_view /*iconKind*/, int defaultButton, std::string_view firstTitle,
              std::string_view secondTitle) {
    const int has_second = secondTitle.empty() ? 0 : 1;
    AlertRequest alert;
    alert.message = std::string(title);
    alert.informative = std::string(message);
    // The button added first stands at the right edge.
    if (has_second == 1) alert.buttons.emplace_back(secondTitle);
    alert.buttons.emplace_back(firstTitle);
    alert.default_button = has_second - defaultButton + 1;
    // Escape and the close button answer the secondTitle button, the one that does nothing
    // further for every caller ("Ok", "No Thanks!"), or the only button.
    alert.cancel_button = 0;
    const AlertResponse response = app.tk.RunAlert(alert);
    // Closed unanswered: neither button, so no caller acts on it.
    if (response.button == box_result::kNoAnswer) return 0;
    return has_second - response.button + 1;
}

void OpenLink(App& app, std::string_view address) {
    if (!IsValidAddress(address)) return;
    (void)app.tk.OpenUrl(address);
}

void ShowAbout(App& app) {
    Toolkit& tk = app.tk;
    for (int item : kAboutLockedItems) tk.DisableMenuItem(StatusMenu, item, true);
    tk.BringApplicationToFront();
    if (ShowAlert(app, AboutTitle, AboutText, "'note'", 2, kOtherAppsButton, kOkButton) == 1) {
        OpenLink(app, app.endpoints.OtherAppsAddress);
    }
    for (int item : kAboutLockedItems) tk.DisableMenuItem(StatusMenu, item, false);
}

}  // namespace kelvary
