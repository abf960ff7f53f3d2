// The desktop portal's colour scheme on the private session bus reaches the Qt Toolkit as the
// program's appearance event, once per change of dark or light.

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "system/desktop_session.h"
#include "toolkit/event.h"

namespace kelvary::testing {
namespace {

constexpr int kAppearanceChanged = 66776;

bool StartsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// The probe's "event" and "dark" lines, in order.
std::vector<std::string> AppearanceLines(ChildProcess& probe) {
    std::vector<std::string> lines;
    for (const std::string& line : probe.Lines()) {
        if (StartsWith(line, "event ") || StartsWith(line, "dark ")) lines.push_back(line);
    }
    return lines;
}

std::string EventLine(int kind) {
    std::ostringstream line;
    line << "event " << kind << " " << kNone << " " << kNone << " " << kNone << " 0";
    return line.str();
}

TEST(Appearance, PortalColourSchemeIsReadAndFollowed) {
    DesktopOptions options;
    options.window_manager = false;
    options.tray = false;
    auto started = DesktopSession::Start(options);
    ASSERT_TRUE(started.ok()) << started.reason();
    DesktopSession& desk = *started.value();

    auto portal_started = desk.Launch("fake_portal", KELVARY_FAKE_PORTAL);
    ASSERT_TRUE(portal_started.ok()) << portal_started.reason();
    ChildProcess& portal = *portal_started.value();
    ASSERT_TRUE(portal.WaitForLine([](const std::string& l) { return l == "ready"; }, kUpTimeout))
        << portal.Log();

    auto first_started = desk.Launch("qt_probe", KELVARY_QT_PROBE, {"--appearance"});
    ASSERT_TRUE(first_started.ok()) << first_started.reason();
    ChildProcess& first = *first_started.value();
    ASSERT_TRUE(first.WaitForLine([](const std::string& l) { return l == "ready"; }, kUpTimeout))
        << first.Log();
    EXPECT_TRUE(portal.WaitForLine(
        [](const std::string& l) { return l == "read org.freedesktop.appearance color-scheme"; },
        kUpTimeout))
        << portal.Log();

    // Dark, then the same colour scheme of another namespace and another key of this one
    // turning back to 0: only the first counts.
    ASSERT_TRUE(portal.Signal(SIGUSR1).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return AppearanceLines(first).size() >= 3; }))
        << first.Log();

    // A probe starting now reads the dark scheme, wrapped twice, from Read.
    auto second_started = desk.Launch("qt_probe_2", KELVARY_QT_PROBE, {"--appearance"});
    ASSERT_TRUE(second_started.ok()) << second_started.reason();
    ChildProcess& second = *second_started.value();
    ASSERT_TRUE(second.WaitForLine([](const std::string& l) { return l == "ready"; }, kUpTimeout))
        << second.Log();

    // Dark once more (no change), then light. Signals from one sender arrive in order, so when
    // the light event is in, everything the first batch caused is in too.
    ASSERT_TRUE(portal.Signal(SIGUSR2).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return AppearanceLines(first).size() >= 5; }))
        << first.Log();
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return AppearanceLines(second).size() >= 3; }))
        << second.Log();

    const std::string changed = EventLine(kAppearanceChanged);
    EXPECT_EQ(AppearanceLines(first),
              (std::vector<std::string>{"dark 0", changed, "dark 1", changed, "dark 0"}));
    EXPECT_EQ(AppearanceLines(second), (std::vector<std::string>{"dark 1", changed, "dark 0"}));
}

}  // namespace
}  // namespace kelvary::testing
