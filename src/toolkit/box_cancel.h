#pragma once
// What a box answers when the user sends it away without a button: Escape, its close button or
// the window manager's close. Both backends give the same answer, so the application can rely on
// it: a question is never taken as consent, a box with one button counts as that button.

#include <cstddef>

#include "toolkit/toolkit.h"

namespace kelvary {

// A Yes/No message box answers No; one with a single OK button answers OK.
inline int MessageBoxCancelResult(int flags) {
    return (flags & box_flag::kYesNo) != 0 ? box_result::kNo : box_result::kOk;
}

// The alert's cancel button. One the request does not have falls back to the first added (the
// rightmost), which is the only one of a one-button alert.
inline int AlertCancelButton(const AlertRequest& request) {
    const int cancel = request.cancel_button;
    const bool exists = cancel >= 0 && static_cast<std::size_t>(cancel) < request.buttons.size();
    return exists ? cancel : 0;
}

}  // namespace kelvary
