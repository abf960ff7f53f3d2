#pragma once
// The program's own alert with one or two freely titled buttons, the About box and the web links
// of the status menu.

#include <string_view>

#include "core/app.h"

namespace kelvary {

extern const std::string_view AboutTitle;
extern const std::string_view AboutText;

// A modal alert; answers 1 for the firstTitle button, 2 for the secondTitle button. With an
// empty secondTitle it has one button and answers 1. It answers 0 when it was closed unanswered
// because the program is being ended. The secondTitle button stands at the right edge and
// firstTitle to its left; defaultButton (1 or 2, the same numbering) is the Return button.
// Escape and the close button answer the secondTitle button (the only one when it is empty), so
// a caller's secondTitle is the choice that does nothing further.
// iconKind ("note", "'note'", …) changes nothing: every such alert has the informational look
// with the application's icon.
int ShowAlert(App& app, std::string_view title, std::string_view message, std::string_view iconKind,
              int defaultButton, std::string_view firstTitle, std::string_view secondTitle);

// Opens a web address in the user's default browser. A text that is no valid address, or one
// nothing can open, is ignored.
void OpenLink(App& app, std::string_view address);

// The About box (status menu item 7). While it is open only "Check for Update" can be chosen in
// the status menu; afterwards every command item is enabled.
void ShowAbout(App& app);

}  // namespace kelvary
