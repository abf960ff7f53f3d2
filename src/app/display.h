#pragma once
// Which display Kelvary starts on, decided from the environment before Qt is created.

#include <string>

namespace kelvary {

struct DisplayEnvironment {
    std::string display;          // DISPLAY
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string qt_platform;      // QT_QPA_PLATFORM
    static DisplayEnvironment FromProcess();
};

// A display to draw on: an X or Wayland display, or a Qt platform that draws into memory.
bool HasDisplay(const DisplayEnvironment& env);

// The QT_QPA_PLATFORM to set, or empty to leave it as it is. With an X display and no platform
// chosen, X11 first, under a Wayland session too (through XWayland): the can is placed at absolute
// positions and the hot keys are X11 grabs, neither of which Wayland allows a client. Wayland
// stays the fall-back when the X display cannot be reached.
std::string QtPlatformToRequest(const DisplayEnvironment& env);

}  // namespace kelvary
