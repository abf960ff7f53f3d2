// The built program follows the desktop portal's colour scheme: the shown can is built again once
// for each change between light and dark, and a hidden can stays closed.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "core/app.h"
#include "settings/plist_probe.h"
#include "system/desktop_session.h"

namespace kelvary::testing {
namespace {

// Written on standard error by the program (with KELVARY_TRACE_STARTUP) at each build of the can.
constexpr char kCanBuilt[] = "kelvary: can built";
constexpr char kLoopRunning[] = "kelvary: event loop running";

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class CanAppearance : public ::testing::TestWithParam<bool> {};

TEST_P(CanAppearance, AShownCanIsBuiltOncePerChangeAndAHiddenOneNever) {
    const bool shown = GetParam();
    auto started = DesktopSession::Start();
    ASSERT_TRUE(started.ok()) << started.reason();
    DesktopSession& desk = *started.value();

    auto portal_started = desk.Launch("fake_portal", KELVARY_FAKE_PORTAL);
    ASSERT_TRUE(portal_started.ok()) << portal_started.reason();
    ChildProcess& portal = *portal_started.value();
    ASSERT_TRUE(portal.WaitForLine([](const std::string& l) { return l == "ready"; }, kUpTimeout))
        << portal.Log();

    const std::string prefs = desk.home().path() + kPreferencesFile;
    (void)desk.home().Write(kPreferencesFile, "");
    WriteWithPlistlib(prefs,
                      std::string("{'NoWelcome': 1, 'ShowTrashOnDesk': ") + (shown ? "1" : "0") +
                          ", 'WindowX': 200, 'WindowY': 200}",
                      /*binary=*/true);
    auto program = desk.Launch("kelvary", KELVARY_PROGRAM, {}, {"KELVARY_TRACE_STARTUP=1"});
    ASSERT_TRUE(program.ok()) << program.reason();
    ChildProcess& kelvary = *program.value();
    ASSERT_TRUE(kelvary.WaitForLog(kLoopRunning, kUpTimeout)) << kelvary.Log();
    const int at_start = Occurrences(kelvary.Log(), kCanBuilt);
    EXPECT_EQ(at_start > 0, shown) << kelvary.Log();

    // Dark, plus two settings that are not the colour scheme; then dark again (no change) and
    // light. The portal's "sent" comes after each batch; the program's builds follow them.
    const auto sent = [](const std::string& l) { return l == "sent"; };
    std::size_t batch = 0;
    ASSERT_TRUE(portal.Signal(SIGUSR1).ok());
    ASSERT_TRUE(portal.WaitForLine(sent, kUpTimeout, 0, &batch));
    if (shown) {
        ASSERT_TRUE(WaitUntil(kUpTimeout, [&] {
            return Occurrences(kelvary.Log(), kCanBuilt) >= at_start + 1;
        })) << kelvary.Log();
    }
    ASSERT_TRUE(portal.Signal(SIGUSR2).ok());
    ASSERT_TRUE(portal.WaitForLine(sent, kUpTimeout, batch + 1, &batch));
    if (shown) {
        ASSERT_TRUE(WaitUntil(kUpTimeout, [&] {
            return Occurrences(kelvary.Log(), kCanBuilt) >= at_start + 2;
        })) << kelvary.Log();
    }
    // Dark and light once more: two builds.
    ASSERT_TRUE(portal.Signal(SIGUSR2).ok());
    ASSERT_TRUE(portal.WaitForLine(sent, kUpTimeout, batch + 1, &batch));
    const int expected = shown ? at_start + 4 : 0;
    if (shown) {
        ASSERT_TRUE(WaitUntil(kUpTimeout, [&] {
            return Occurrences(kelvary.Log(), kCanBuilt) >= expected;
        })) << kelvary.Log();
    }
    // Nothing further comes: a build too many, were there one, would be in within this window.
    EXPECT_FALSE(WaitUntil(milliseconds{2000}, [&] {
        return Occurrences(kelvary.Log(), kCanBuilt) > expected;
    })) << kelvary.Log();
    EXPECT_EQ(Occurrences(kelvary.Log(), kCanBuilt), expected) << kelvary.Log();
    EXPECT_EQ(kelvary.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Can, CanAppearance, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Shown" : "Hidden"; });

}  // namespace
}  // namespace kelvary::testing
