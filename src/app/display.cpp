/*
 * Decides from three environment variables, gathered into one DisplayEnvironment, whether there is
 * anything to draw on and which Qt platform to request; both decisions read only that record.
 */
#include "app/display.h"

#include <cstdlib>
#include <string_view>

namespace kelvary {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    // getenv gives null for an unset variable, so unset and empty look the same later.
    return value != nullptr ? value : "";
}

}  // namespace

DisplayEnvironment DisplayEnvironment::FromProcess() {
    return {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("QT_QPA_PLATFORM")};
}

bool HasDisplay(const DisplayEnvironment& env) {
    if (!env.display.empty() || !env.wayland_display.empty()) return true;
    // Options may follow the platform's name after a colon.
    const std::string_view name =
        std::string_view(env.qt_platform).substr(0, env.qt_platform.find(':'));
    return name == "offscreen" || name == "minimal";
}

std::string QtPlatformToRequest(const DisplayEnvironment& env) {
    if (!env.qt_platform.empty() || env.display.empty()) return {};
    return "xcb;wayland";
}

}  // namespace kelvary
