// The built program's global shortcuts on a session that calls itself Wayland (WAYLAND_DISPLAY
// set, while Qt still draws on the private X desktop): with the stand-in portal on the session
// bus the three shortcuts go to the portal, its Activated runs them, and a shortcut changed in the
// preferences is bound again; without the portal the program grabs the keys on X11 as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "system/desktop_session.h"
#include "system/preferences_window.h"
#include "system/shown_can.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kFiles[] = ".local/share/Trash/files";
// No compositor answers there: only the program's choice of hot keys reads it.
constexpr char kWayland[] = "WAYLAND_DISPLAY=kelvary-no-wayland";
// ⌃⌥E, ⇧⌘I, ⌃⌥D.
constexpr char kShortcuts[] =
    ", 'ConfirmEmpty': 0, 'ShortKey1': '\\u2303\\u2325E', 'ShortKey2': '\\u21e7\\u2318I', "
    "'ShortKey3': '\\u2303\\u2325D'";
// The Empty shortcut field's middle inside the window's content.
constexpr ControlPlace kEmptyField{170, 20, 100, 24};

std::size_t TrashedFiles(const DesktopSession& desk) {
    std::error_code ec;
    const fs::directory_iterator it(desk.home().path() + kFiles, ec);
    return ec ? 0 : static_cast<std::size_t>(std::distance(it, fs::directory_iterator()));
}

bool StartsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// The stand-in portal's "bind" lines of its next BindShortcuts call from line *from on, which
// moves past them.
std::vector<std::string> NextBind(ChildProcess& portal, std::size_t* from) {
    std::size_t bound = 0;
    if (!portal.WaitForLine([](const std::string& l) { return StartsWith(l, "bound "); },
                            kUpTimeout, *from, &bound)) {
        ADD_FAILURE() << "no bind reached the portal";
        return {};
    }
    std::vector<std::string> binds;
    for (std::size_t i = *from; i < bound; ++i) {
        if (StartsWith(portal.Lines()[i], "bind ")) binds.push_back(portal.Lines()[i].substr(5));
    }
    *from = bound + 1;
    return binds;
}

Status Activate(DesktopSession& desk, const std::string& id) {
    Result<std::string> sent = desk.Tool(
        "dbus-send",
        {"--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop", "/org/kelvary/test",
         "org.kelvary.test.ShortcutsPortal.Activate", "string:" + id, "string:"});
    if (!sent.ok()) return Failure{sent.reason()};
    return {};
}

struct PortalDesktop {
    std::unique_ptr<DesktopSession> desk;
    ChildProcess* portal = nullptr;
    ChildProcess* program = nullptr;
};

// The can shown, one file in the Trash, the shortcuts stored, and the program started on a
// Wayland-looking session; with the stand-in portal first when asked.
PortalDesktop StartWithShortcuts(bool with_portal) {
    PortalDesktop d;
    d.desk = StartDesktop();
    if (!d.desk) return d;
    if (with_portal) {
        auto portal = d.desk->Launch("fake_shortcuts_portal", KELVARY_FAKE_SHORTCUTS_PORTAL);
        if (!portal.ok() || !portal.value()->WaitForLine(
                                [](const std::string& l) { return l == "ready"; }, kUpTimeout)) {
            ADD_FAILURE() << "the stand-in portal did not start";
            return d;
        }
        d.portal = portal.value();
    }
    PresetCan(*d.desk, kShortcuts);
    const std::string file = d.desk->home().Write("Documents/report.txt", "report");
    if (!d.desk->Tool(KELVARY_TRASH_TOOL, {"put", file}).ok() || TrashedFiles(*d.desk) != 1) {
        ADD_FAILURE() << "nothing trashed";
        return d;
    }
    d.program = StartKelvary(*d.desk, {kWayland});
    return d;
}

TEST(PortalHotkeys, TheStoredShortcutsGoToThePortalAndItsActivatedRunsThem) {
    PortalDesktop d = StartWithShortcuts(true);
    ASSERT_TRUE(d.program);
    DesktopSession& desk = *d.desk;
    std::size_t from = 0;
    std::vector<std::string> binds;
    // One registration after the other, each binding the whole set so far.
    for (std::size_t n = 1; n <= 3 && !::testing::Test::HasFailure(); ++n) {
        binds = NextBind(*d.portal, &from);
    }
    EXPECT_EQ(binds, (std::vector<std::string>{
                         "empty-trash CTRL+ALT+e Empty the Trash",
                         "inspect-trash SHIFT+LOGO+i Inspect the Trash",
                         "toggle-desktop-trash CTRL+ALT+d Show or hide the Desktop Trash"}));

    ASSERT_TRUE(WaitForCan(desk, *d.program));
    ASSERT_TRUE(Activate(desk, "toggle-desktop-trash").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return !FindCan(desk, *d.program); }))
        << "the can did not hide";
    ASSERT_TRUE(Activate(desk, "toggle-desktop-trash").ok());
    EXPECT_TRUE(WaitForCan(desk, *d.program)) << "the can did not show again";

    ASSERT_TRUE(Activate(desk, "empty-trash").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return TrashedFiles(desk) == 0; }))
        << "Activated did not empty the Trash";
    EXPECT_FALSE(d.program->Exited()) << d.program->Log();
}

TEST(PortalHotkeys, AShortcutChangedInThePreferencesIsBoundAgain) {
    PortalDesktop d = StartWithShortcuts(true);
    ASSERT_TRUE(d.program);
    DesktopSession& desk = *d.desk;
    ASSERT_TRUE(
        d.portal->WaitForLine([](const std::string& l) { return l == "bound 3"; }, kUpTimeout));

    const std::optional<WindowInfo> window = OpenPreferencesWindow(desk, d.program->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(
        desk.Tool("xdotool", {"windowactivate", "--sync", std::to_string(window->id)}).ok());
    ASSERT_TRUE(ClickControl(desk, *window, kEmptyField).ok());
    ASSERT_TRUE(desk.Key("BackSpace").ok());
    ASSERT_TRUE(desk.Key("ctrl+alt+t").ok());
    ASSERT_TRUE(desk.Key("alt+F4").ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] {
        return desk.WindowsTitled(kPreferencesTitle).empty();
    })) << "the window did not close";
    EXPECT_EQ(Stored(desk, "ShortKey1"), std::optional<std::string>("\u2303\u2325T"));

    EXPECT_TRUE(d.portal->WaitForLine(
        [](const std::string& l) { return l == "bind empty-trash CTRL+ALT+t Empty the Trash"; },
        kUpTimeout))
        << "the new shortcut was not bound";
    // The portal's last set is the whole one, with the new trigger.
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return d.portal->Lines().back() == "bound 3"; }));
    ASSERT_TRUE(Activate(desk, "empty-trash").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return TrashedFiles(desk) == 0; }))
        << "Activated did not empty the Trash after the change";
}

TEST(PortalHotkeys, WithoutThePortalTheKeysAreGrabbedOnX11) {
    PortalDesktop d = StartWithShortcuts(false);
    ASSERT_TRUE(d.program);
    ASSERT_TRUE(d.desk->Key("ctrl+alt+e").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return TrashedFiles(*d.desk) == 0; }))
        << "the X11 hot key did not empty the Trash";
}

}  // namespace
}  // namespace kelvary::testing
