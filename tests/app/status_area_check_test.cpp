// A desktop without a tray: the program, run whole on the headless Toolkit, tells the user once a
// few seconds after start-up, and only when there is still no status area then.

#include "menubar/status_area_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/headless_app.h"
#include "app/startup.h"
#include "core/ids.h"
#include "settings/keys.h"

namespace kelvary {
namespace {

using headless::BoxKind;
using testing::HeadlessDesktop;

constexpr char kNoTrayLine[] = "kelvary: no system tray";
constexpr std::int64_t kDay = 24 * 60 * 60 * 1000;

void LaterRun(HeadlessDesktop& desk, int no_welcome) {
    DefaultsStore store(desk.home.path() + kPreferencesFile);
    store.SetInteger(key::NoWelcome, no_welcome);
    ASSERT_TRUE(store.Synchronize().ok());
}

// Runs Kelvary; each time it waits idle, `at_idle[i]` acts (moves the clock, brings a tray) and
// then the user quits. Answers what the program wrote on standard error.
std::string RunWithIdleSteps(HeadlessDesktop& desk,
                             std::vector<std::function<void(HeadlessToolkit&)>> at_idle) {
    std::size_t step = 0;
    desk.tk.SetIdleHandler([&](HeadlessToolkit& tk) {
        if (step < at_idle.size()) {
            at_idle[step++](tk);
            return;
        }
        tk.PostEvent(kind::kMenu, kNone, MenuQuit);
    });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunKelvary(desk.tk, desk.trash_env()), kExitOk);
    return ::testing::internal::GetCapturedStderr();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

bool CheckArmed(const HeadlessToolkit& tk) {
    for (const auto& timer : tk.ActiveTimers()) {
        if (timer.window == EventHostWindow && timer.timer == StatusAreaCheckTimer) return true;
    }
    return false;
}

auto Advance(std::int64_t ms) {
    return [ms](HeadlessToolkit& tk) { tk.AdvanceClock(ms); };
}

TEST(NoTray, OneBoxAndOneLineAFewSecondsAfterStartNeverAgain) {
    HeadlessDesktop desk;
    LaterRun(desk, 1);
    desk.tk.SetStatusAreaPresent(false);
    desk.tk.AnswerMessageBox(box_result::kOk);
    bool armed_at_start = false;
    const std::string err = RunWithIdleSteps(
        desk, {[&](HeadlessToolkit& tk) {
                   armed_at_start = CheckArmed(tk);
                   tk.AdvanceClock(kStatusAreaCheckDelayMs - 1);
               },
               [&](HeadlessToolkit& tk) {
                   EXPECT_TRUE(tk.boxes().empty()) << "the box came before its time";
                   tk.AdvanceClock(1);
               },
               Advance(kDay), Advance(kDay)});

    EXPECT_TRUE(armed_at_start);
    ASSERT_EQ(desk.tk.boxes().size(), 1u);
    const auto& box = desk.tk.boxes()[0];
    EXPECT_EQ(box.kind, BoxKind::kMessageBox);
    EXPECT_EQ(box.flags, box_flag::kCautionIcon);
    EXPECT_EQ(box.title, "No System Tray");
    // What is missing, what to install on GNOME, and that nothing has to be started again.
    for (const char* part :
         {"no system tray", "AppIndicator and KStatusNotifierItem Support extension",
          "gnome-shell-extension-appindicator", "keeps running", "as soon as a tray does"}) {
        EXPECT_NE(box.text.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(Occurrences(err, kNoTrayLine), 1u) << err;
    EXPECT_NE(err.find("gnome-shell-extension-appindicator"), std::string::npos) << err;
    EXPECT_FALSE(CheckArmed(desk.tk));
}

// Whether the user hears of it depends on the desktop at the moment of the look, not at start.
TEST(NoTray, NothingIsSaidWhenATrayIsThereAtTheLook) {
    struct Case {
        const char* what;
        bool at_start;
        bool at_look;
    };
    for (const Case& c : {Case{"tray from the start", true, true},
                          Case{"tray started within the first seconds", false, true}}) {
        SCOPED_TRACE(c.what);
        HeadlessDesktop desk;
        LaterRun(desk, 1);
        desk.tk.SetStatusAreaPresent(c.at_start);
        const std::string err =
            RunWithIdleSteps(desk, {[&](HeadlessToolkit& tk) {
                                        tk.AdvanceClock(kStatusAreaCheckDelayMs / 2);
                                        tk.SetStatusAreaPresent(c.at_look);
                                    },
                                    Advance(kDay)});
        EXPECT_TRUE(desk.tk.boxes().empty());
        EXPECT_EQ(err.find(kNoTrayLine), std::string::npos) << err;
        EXPECT_FALSE(CheckArmed(desk.tk)) << "the look is over, nothing ticks any more";
    }
}

// The welcome alert is modal: the look that falls due while it is open waits for it to close,
// and its box follows the alert instead of opening over it.
TEST(NoTray, TheBoxFollowsTheWelcomeAlert) {
    HeadlessDesktop desk;
    desk.tk.SetStatusAreaPresent(false);
    desk.tk.AnswerAlert(0, /*suppressed=*/false, [](HeadlessToolkit& tk) {
        tk.AdvanceClock(kStatusAreaCheckDelayMs * 3);
        EXPECT_EQ(tk.boxes().size(), 1u) << "a box opened over the welcome alert";
    });
    desk.tk.AnswerMessageBox(box_result::kOk);
    (void)RunWithIdleSteps(desk, {Advance(kDay)});

    ASSERT_EQ(desk.tk.boxes().size(), 2u);
    EXPECT_EQ(desk.tk.boxes()[0].kind, BoxKind::kAlert);
    EXPECT_EQ(desk.tk.boxes()[1].kind, BoxKind::kMessageBox);
    EXPECT_EQ(desk.tk.boxes()[1].title, "No System Tray");
}

}  // namespace
}  // namespace kelvary
