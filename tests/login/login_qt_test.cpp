// The check box of start at login on the Qt Toolkit: clicking while the preferences window is
// closed touches no widget, and an open window's box follows every click.

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/ids.h"
#include "login/login_item.h"
#include "settings/settings.h"
#include "support/private_trash.h"
#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

class LoginOnQt : public QtToolkitTest {
protected:
    LoginOnQt() : app(tk, PrivateTrashEnvironment(home)) {
        ApplyFirstRunDefaults(app.defaults, app.state);
    }
    App app;
};

TEST_F(LoginOnQt, WithThePreferencesWindowClosedOnlyTheFilesAndTheSettingChange) {
    SetStartAtLogin(app);
    EXPECT_EQ(app.state.Login, 1);
    EXPECT_FALSE(tk.WindowExists(PreferencesWindow));
    EXPECT_FALSE(tk.ControlExists(LoginCheck));
    EXPECT_EQ(tk.ControlState(LoginCheck), 0);
    EXPECT_TRUE(home.Exists("Library/LaunchAgents/com.morvane.Kelvary.plist"));
    EXPECT_TRUE(home.Exists(".config/autostart/com.morvane.Kelvary.desktop"));
    EXPECT_TRUE(Drain().empty());
}

TEST_F(LoginOnQt, TheOpenWindowsCheckBoxFollowsEveryClick) {
    ASSERT_TRUE(tk.OpenWindow(PreferencesWindow, 0, 0, 320, 510, "Preferences", 68));
    ASSERT_EQ(
        tk.CreateCheckBox(LoginCheck, PreferencesWindow, {10, 470, 200, 20}, "Start at Login"),
        LoginCheck);
    SetStartAtLogin(app);
    EXPECT_EQ(tk.ControlState(LoginCheck), 1);
    SetStartAtLogin(app);
    EXPECT_EQ(tk.ControlState(LoginCheck), 0);
    EXPECT_FALSE(home.Exists(".config/autostart/com.morvane.Kelvary.desktop"));
}

}  // namespace
}  // namespace kelvary::testing
