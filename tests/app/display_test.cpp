/*
 * Checks in one table how the strings of a DisplayEnvironment decide two answers: whether there is
 * a display, and which Qt platforms to ask for.
 */
#include "app/display.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvary {
namespace {

TEST(Display, XFirstWhenThereIsAnXDisplayAndNobodyChoseAPlatform) {
    struct Case {
        const char* what;
        DisplayEnvironment env;
        bool has_display;
        std::string platform;
    };
    // A platform is requested only in rows with an X display and no choice by the user. A chosen
    // "offscreen" counts as a display by itself, a chosen "xcb" does not.
    const Case cases[] = {
        {"an X session", {":0", "", ""}, true, "xcb;wayland"},
        {"a Wayland session with XWayland", {":0", "wayland-0", ""}, true, "xcb;wayland"},
        {"a Wayland session without XWayland", {"", "wayland-0", ""}, true, ""},
        {"the user's own choice", {":0", "wayland-0", "wayland"}, true, ""},
        {"drawing into memory", {"", "", "offscreen"}, true, ""},
        {"drawing into memory, with options", {"", "", "minimal:enable_fonts"}, true, ""},
        {"no display at all", {"", "", ""}, false, ""},
        {"a platform that needs a display, without one", {"", "", "xcb"}, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasDisplay(c.env), c.has_display) << c.what;
        EXPECT_EQ(QtPlatformToRequest(c.env), c.platform) << c.what;
    }
}

}  // namespace
}  // namespace kelvary
