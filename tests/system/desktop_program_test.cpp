// The built program on a private X desktop: the welcome alert of a first start, and the end the
// system brings (SIGTERM), with no window open and under the welcome alert.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "core/app.h"
#include "settings/plist_probe.h"
#include "system/desktop_session.h"

namespace kelvary::testing {
namespace {

// With KELVARY_TRACE_STARTUP set the program writes this line on standard error when its event
// loop runs for the first time: start-up is over, or a start-up box is up.
constexpr char kLoopRunning[] = "kelvary: event loop running";

std::unique_ptr<DesktopSession> StartDesktop() {
    auto session = DesktopSession::Start();
    if (!session.ok()) {
        ADD_FAILURE() << session.reason();
        return nullptr;
    }
    return std::move(session.value());
}

ChildProcess* StartKelvary(DesktopSession& desk) {
    auto program = desk.Launch("kelvary", KELVARY_PROGRAM, {}, {"KELVARY_TRACE_STARTUP=1"});
    if (!program.ok()) {
        ADD_FAILURE() << program.reason();
        return nullptr;
    }
    return program.value();
}

// The welcome alert: a visible window titled "Kelvary" larger than any tray icon.
std::optional<WindowId> FindAlert(DesktopSession& desk) {
    for (WindowId w : desk.SearchWindows({"--onlyvisible", "--name", "^Kelvary$"})) {
        const auto info = desk.Info(w);
        if (info && info->width >= 150 && info->height >= 60) return w;
    }
    return std::nullopt;
}

std::optional<WindowId> WaitForAlert(DesktopSession& desk, milliseconds timeout = kUpTimeout) {
    std::optional<WindowId> alert;
    (void)WaitUntil(timeout, [&] { return (alert = FindAlert(desk)).has_value(); });
    return alert;
}

std::string PreferencesPath(const DesktopSession& desk) {
    return desk.home().path() + kPreferencesFile;
}

// NoWelcome as another program reads it; empty when the file or the key is missing.
std::optional<std::string> StoredNoWelcome(const DesktopSession& desk) {
    const auto plist = LoadWithPlistlib(PreferencesPath(desk));
    if (!plist) return std::nullopt;
    const auto it = plist->values.find("NoWelcome");
    if (it == plist->values.end()) return std::nullopt;
    return it->second.text;
}

// A user who asked not to be welcomed again: the file holds that one key.
void PresetNoWelcome(const DesktopSession& desk) {
    (void)desk.home().Write(kPreferencesFile, "");
    WriteWithPlistlib(PreferencesPath(desk), "{'NoWelcome': 1}", /*binary=*/true);
}

TEST(Welcome, TickedOnFirstStartIsStoredAndNotShownOnTheNextStart) {
    auto desk = StartDesktop();
    ASSERT_TRUE(desk);
    ChildProcess* first = StartKelvary(*desk);
    ASSERT_TRUE(first);

    const auto alert = WaitForAlert(*desk);
    ASSERT_TRUE(alert) << "no welcome alert on the first start";
    // The first-run defaults are already on disk, with the welcome still wanted.
    EXPECT_EQ(StoredNoWelcome(*desk), "0");

    // As a user at the keyboard: the alert's two controls are the check box and OK, and OK has
    // the focus, so Tab reaches the check box; Return presses OK, the default button.
    ASSERT_TRUE(desk->Tool("xdotool", {"windowactivate", "--sync", std::to_string(*alert)}).ok());
    ASSERT_TRUE(desk->Key("Tab").ok());
    ASSERT_TRUE(desk->Key("space").ok());
    ASSERT_TRUE(desk->Key("Return").ok());

    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return !FindAlert(*desk); }));
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return StoredNoWelcome(*desk) == "1"; }))
        << "stored NoWelcome: " << StoredNoWelcome(*desk).value_or("(none)");
    EXPECT_FALSE(first->Exited()) << "the program must keep running after the alert";
    EXPECT_EQ(first->Stop(), 0);

    ChildProcess* second = StartKelvary(*desk);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->WaitForLog(kLoopRunning, kUpTimeout)) << second->Log();
    // The alert would have been put up before the loop ran; give the window manager time to map
    // it all the same.
    EXPECT_FALSE(WaitForAlert(*desk, milliseconds{2000})) << "the welcome alert came back";
    EXPECT_FALSE(second->Exited());
}

TEST(Welcome, UntickedIsShownAgainOnTheNextStart) {
    auto desk = StartDesktop();
    ASSERT_TRUE(desk);
    ChildProcess* first = StartKelvary(*desk);
    ASSERT_TRUE(first);
    const auto alert = WaitForAlert(*desk);
    ASSERT_TRUE(alert);
    ASSERT_TRUE(desk->Tool("xdotool", {"windowactivate", "--sync", std::to_string(*alert)}).ok());
    ASSERT_TRUE(desk->Key("Return").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return !FindAlert(*desk); }));
    EXPECT_EQ(first->Stop(), 0);
    EXPECT_EQ(StoredNoWelcome(*desk), "0");

    ChildProcess* second = StartKelvary(*desk);
    ASSERT_TRUE(second);
    EXPECT_TRUE(WaitForAlert(*desk)) << "an unticked alert is shown at every start";
}

// Under a Wayland session that also offers X (XWayland), with no platform chosen, Kelvary asks
// for X11: its tray icon docks in the X tray and its hot keys are X grabs.
TEST(Display, AnXDisplayIsPreferredWhenNoPlatformIsChosen) {
    auto desk = StartDesktop();
    ASSERT_TRUE(desk);
    PresetNoWelcome(*desk);
    auto program =
        desk->Launch("kelvary", KELVARY_PROGRAM, {},
                     {"KELVARY_TRACE_STARTUP=1", "QT_QPA_PLATFORM=", "XDG_SESSION_TYPE=wayland",
                      "WAYLAND_DISPLAY=kelvary-test-no-such-wayland-display"});
    ASSERT_TRUE(program.ok()) << program.reason();
    ASSERT_TRUE(program.value()->WaitForLog(kLoopRunning, kUpTimeout)) << program.value()->Log();
    EXPECT_NE(program.value()->Log().find("kelvary: Qt platform xcb\n"), std::string::npos)
        << program.value()->Log();
}

// SIGTERM while Kelvary has no window of its own open ends it cleanly, writing nothing.
TEST(Quit, SigtermWithNoWindowOpenEndsWithCodeZero) {
    auto desk = StartDesktop();
    ASSERT_TRUE(desk);
    PresetNoWelcome(*desk);
    const std::string before = desk->home().Read(kPreferencesFile);
    ChildProcess* program = StartKelvary(*desk);
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->WaitForLog(kLoopRunning, kUpTimeout)) << program->Log();
    ASSERT_TRUE(program->Catches(SIGTERM));

    ASSERT_TRUE(program->Signal(SIGTERM).ok());
    const auto code = program->WaitForExit(kUpTimeout);
    ASSERT_TRUE(code) << "still running after SIGTERM";
    EXPECT_EQ(*code, 0) << program->Log();
    EXPECT_EQ(desk->home().Read(kPreferencesFile), before) << "nothing is written at shut-down";
}

// SIGTERM is the system ending the program, not a question: the welcome alert nobody answered
// is closed unanswered (its ticked check box stores nothing) and the program ends at once with
// its normal shut-down, instead of holding the log-out up until it is killed.
TEST(Quit, SigtermDuringTheWelcomeAlertClosesItUnansweredAndEnds) {
    auto desk = StartDesktop();
    ASSERT_TRUE(desk);
    ChildProcess* program = StartKelvary(*desk);
    ASSERT_TRUE(program);
    const auto alert = WaitForAlert(*desk);
    ASSERT_TRUE(alert);
    ASSERT_TRUE(program->Catches(SIGTERM));
    // The user ticks "don't show again" but never presses OK.
    ASSERT_TRUE(desk->Tool("xdotool", {"windowactivate", "--sync", std::to_string(*alert)}).ok());
    ASSERT_TRUE(desk->Key("Tab").ok());
    ASSERT_TRUE(desk->Key("space").ok());
    const std::string before = desk->home().Read(kPreferencesFile);

    ASSERT_TRUE(program->Signal(SIGTERM).ok());
    // Far below the grace a service manager gives before it kills.
    const auto code = program->WaitForExit(milliseconds{3000});
    ASSERT_TRUE(code) << "still running under the alert after SIGTERM";
    EXPECT_EQ(*code, 0) << program->Log();
    EXPECT_EQ(desk->home().Read(kPreferencesFile), before)
        << "the unanswered alert stored something";
    EXPECT_EQ(StoredNoWelcome(*desk), "0");
}

}  // namespace
}  // namespace kelvary::testing
