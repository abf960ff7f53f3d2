#pragma once
// Hot keys on a desktop that offers no global key grabs (Wayland, offscreen): the handler
// installs, so the program runs, and every combination is refused.

#include <utility>

#include "toolkit/hotkey_system.h"

namespace kelvary {

class UnavailableHotkeys final : public HotkeySystem {
public:
    bool InstallHandler(PressedHandler pressed) override {
        pressed_ = std::move(pressed);
        return true;
    }
    int Register(int /*key_code*/, unsigned /*modifiers*/, HotkeyId /*id*/,
                 HotkeyRef* /*ref*/) override {
        return pressed_ ? hotkey_status::kUnavailable : hotkey_status::kNotInstalled;
    }
    int Unregister(HotkeyRef /*ref*/) override { return hotkey_status::kUnknownRegistration; }

private:
    PressedHandler pressed_;
};

}  // namespace kelvary
